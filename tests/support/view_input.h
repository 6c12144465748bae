#pragma once
// Simulated input and scripts on the real engine's view (WebEngineBrowserView): real mouse
// clicks and key presses on the widget the engine takes them from, so pages see what a
// candidate does. For the engine contract, engine and end-to-end tests.
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include "browser/webengine_view.h"

namespace exam {

namespace view_input {

inline WebEngineBrowserView* web(BrowserView* v) { return dynamic_cast<WebEngineBrowserView*>(v); }

// The script's result as text.
inline QString js(BrowserView* v, const QString& script) {
  return web(v)->evaluate(script).toString();
}

// The widget that takes the view's mouse and keys.
inline QWidget* input(BrowserView* v) {
  QWidget* w = web(v)->view()->focusProxy();
  return w ? w : web(v)->view();
}

// Script expressions for an element: by CSS selector, or by id.
inline QString bySelector(const QString& selector) {
  return QStringLiteral("document.querySelector(\"%1\")").arg(selector);
}
inline QString byId(const QString& id) {
  return QStringLiteral("document.getElementById('%1')").arg(id);
}

// The centre, in the view's coordinates, of the element the expression gives.
inline QPoint centerOfElement(BrowserView* v, const QString& element) {
  const QVariantList r =
      web(v)
          ->evaluate(QStringLiteral("(function(){var b=%1.getBoundingClientRect();"
                                    "return [b.left+b.width/2,b.top+b.height/2];})()")
                         .arg(element))
          .toList();
  return QPoint(qRound(r.value(0).toDouble()), qRound(r.value(1).toDouble()));
}

// A real left click at the element's centre, with a moment for the page to take it.
inline void clickElement(BrowserView* v, const QString& element) {
  QTest::mouseClick(input(v), Qt::LeftButton, Qt::NoModifier, centerOfElement(v, element));
  QTest::qWait(50);
}
inline void click(BrowserView* v, const QString& selector) {
  clickElement(v, bySelector(selector));
}

// Keys to whatever has the focus; or, with a selector, to the element after clicking it.
inline void type(BrowserView* v, const QString& keys) {
  QTest::keyClicks(input(v), keys);
  QTest::qWait(50);
}
inline void type(BrowserView* v, const QString& selector, const QString& keys) {
  click(v, selector);
  type(v, keys);
}

// Spins the event loop until done holds or ms are up; returns done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

}  // namespace view_input

// For a fixture on one real view, set into `view`: the same helpers, elements by id.
class OnRealView {
 protected:
  QWidget* input() const { return view_input::input(view); }
  QPoint centerOf(const char* id) const {
    return view_input::centerOfElement(view, view_input::byId(QLatin1String(id)));
  }
  void click(const char* id) {
    view_input::clickElement(view, view_input::byId(QLatin1String(id)));
  }
  void type(const QString& keys) { view_input::type(view, keys); }
  QString js(const QString& script) { return view_input::js(view, script); }
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return view_input::waitUntil(done, ms);
  }

  WebEngineBrowserView* view = nullptr;
};

}  // namespace exam
