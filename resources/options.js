// Injected into every document: options that are easy to hit. The ticked boxes and buttons
// are drawn larger (a style sheet adopted by the document, so nothing is added to its
// markup and the saved answer stays as it was), and a click on an option's text, or beside
// it on its line, ticks the option as a click on the box would.
(function () {
  'use strict';
  var css = 'input[type=radio],input[type=checkbox]{width:20px;height:20px;' +
            'margin:4px 6px 4px 2px;vertical-align:middle;cursor:pointer}';

  function adoptStyle() {
    try {
      var sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
    } catch (e) {
      // An engine without adopted style sheets keeps the page's own sizes.
    }
  }

  function isOption(node) {
    return node && node.nodeType === 1 && node.tagName === 'INPUT' &&
           (node.type === 'radio' || node.type === 'checkbox');
  }

  // The option a text node belongs to: the box or button before it on its line (inline
  // elements such as <b> around the text are looked through), or none.
  function optionOf(node) {
    for (var n = node; n && n !== document.body; n = n.parentNode) {
      for (var s = n.previousSibling; s; s = s.previousSibling) {
        if (isOption(s)) return s;
        if (s.nodeType === 1 && /^(BR|P|DIV|LI|TR|TD|TABLE|HR|INPUT|SELECT|TEXTAREA)$/.test(s.tagName))
          return null;
      }
      var p = n.parentNode;
      if (!p || p.nodeType !== 1 || !/^(B|I|U|EM|STRONG|SPAN|FONT|SMALL|BIG|SUB|SUP)$/.test(p.tagName))
        return null;
    }
    return null;
  }

  document.addEventListener('click', function (event) {
    if (document.designMode === 'on' || event.button !== 0 || !event.isTrusted) return;
    var t = event.target;
    if (!t || (t.closest && t.closest('input,label,a,select,textarea,button'))) return;
    var range = document.caretRangeFromPoint && document.caretRangeFromPoint(event.clientX, event.clientY);
    if (!range || range.startContainer.nodeType !== 3) return;
    var option = optionOf(range.startContainer);
    if (option && !option.disabled) option.click();
  }, false);

  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', adoptStyle, true);
  else
    adoptStyle();
})();
