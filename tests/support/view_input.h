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

inline WebEngineBrowserView* Web(BrowserView* v) { return dynamic_cast<WebEngineBrowserView*>(v); }

// The script's result as text.
inline QString Js(BrowserView* v, const QString& script) {
  return Web(v)->evaluate(script).toString();
}

// The widget that takes the view's mouse and keys.
inline QWidget* Input(BrowserView* v) {
  QWidget* w = Web(v)->view()->focusProxy();
  return w ? w : Web(v)->view();
}

// Script expressions for an element: by CSS selector, or by id.
inline QString BySelector(const QString& selector) {
  return QStringLiteral("document.querySelector(\"%1\")").arg(selector);
}
inline QString ById(const QString& id) {
  return QStringLiteral("document.getElementById('%1')").arg(id);
}

// The centre, in the view's coordinates, of the element the expression gives.
inline QPoint CenterOfElement(BrowserView* v, const QString& element) {
  const QVariantList r =
      Web(v)
          ->evaluate(QStringLiteral("(function(){var b=%1.getBoundingClientRect();"
                                    "return [b.left+b.width/2,b.top+b.height/2];})()")
                         .arg(element))
          .toList();
  return QPoint(qRound(r.value(0).toDouble()), qRound(r.value(1).toDouble()));
}

// A real left click at the element's centre, with a moment for the page to take it.
inline void ClickElement(BrowserView* v, const QString& element) {
  QTest::mouseClick(Input(v), Qt::LeftButton, Qt::NoModifier, CenterOfElement(v, element));
  QTest::qWait(50);
}
inline void Click(BrowserView* v, const QString& selector) {
  ClickElement(v, BySelector(selector));
}

// Keys to whatever has the focus; or, with a selector, to the element after clicking it.
inline void Type(BrowserView* v, const QString& keys) {
  QTest::keyClicks(Input(v), keys);
  QTest::qWait(50);
}
inline void Type(BrowserView* v, const QString& selector, const QString& keys) {
  Click(v, selector);
  Type(v, keys);
}

// Spins the event loop until done holds or ms are up; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

}  // namespace view_input

// For a fixture on one real view, set into `view`: the same helpers, elements by id.
class OnRealView {
 protected:
  QWidget* input() const { return view_input::Input(view); }
  QPoint centerOf(const char* id) const {
    return view_input::CenterOfElement(view, view_input::ById(QLatin1String(id)));
  }
  void click(const char* id) {
    view_input::ClickElement(view, view_input::ById(QLatin1String(id)));
  }
  void type(const QString& keys) { view_input::Type(view, keys); }
  QString js(const QString& script) { return view_input::Js(view, script); }
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return view_input::WaitUntil(done, ms);
  }

  WebEngineBrowserView* view = nullptr;
};

}  // namespace exam
