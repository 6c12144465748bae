// Injected into the view's own isolated world of every document at its creation: page
// scripts can neither see nor change it. Gives the host the reads and writes of the view
// (window.__examView) and serialises markup in the form the answer files use: upper-case
// tag names, type first in an input tag, unquoted attribute values where possible, the
// live state of form fields (" CHECKED", typed values in value=, textarea text,
// " selected"), the full local path of a chosen file. Its messages to the host carry the
// process's secret, which no page script knows.
(function () {
  'use strict';
  if (window.__examView) return;

  var SECRET = '@EXAM_SECRET@';
  var VOID = {AREA: 1, BASE: 1, BASEFONT: 1, BGSOUND: 1, BR: 1, COL: 1, EMBED: 1, FRAME: 1,
    HR: 1, IMG: 1, INPUT: 1, KEYGEN: 1, LINK: 1, META: 1, PARAM: 1, SOURCE: 1, TRACK: 1, WBR: 1};
  var RAW = {SCRIPT: 1, STYLE: 1, XMP: 1, IFRAME: 1, NOEMBED: 1, NOFRAMES: 1, PLAINTEXT: 1,
    NOSCRIPT: 1};
  var HTML_NS = 'http://www.w3.org/1999/xhtml';
  // Inputs whose typed text lives in the value property (everything but these).
  var NOT_TYPED = {checkbox: 1, radio: 1, file: 1, image: 1};

  // This world's own view of the DOM: the main world's changes to prototypes do not reach it.
  var nativeValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  var nativeType = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'type').get;
  var nativeFiles = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'files').get;
  var nativePrompt = window.prompt;
  var writtenDocuments = new WeakSet();

  function tell(what) { console.log('\u0001exam:' + SECRET + ':' + what); }

  // @CHOSEN_PATHS@
  // Before the chooser opens, the host learns what this input holds, so that a cancelled
  // chooser keeps the files chosen before instead of clearing them.
  window.addEventListener('click', function (event) {
    var t = event.target;
    if (!(t instanceof HTMLInputElement) || nativeType.call(t) !== 'file') return;
    window.prompt('\u0001exam:' + SECRET + ':choosing', JSON.stringify(chosenPaths.get(t) || []));
  }, true);

  function escapeText(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/\u00a0/g, '&nbsp;');
  }

  // Unquoted unless the value holds a blank, a quote, "=", "<", ">" or a backtick; an
  // ampersand that could start a character reference is escaped so the value reads back.
  function attr(name, value) {
    if (value === null || value === undefined) return '';
    value = String(value);
    if (value === '') return ' ' + name;
    var v = value.replace(/&(?=[A-Za-z0-9#])/g, '&amp;').replace(/\u00a0/g, '&nbsp;');
    if (/[\s"'=<>`]/.test(v)) v = '"' + v.replace(/"/g, '&quot;') + '"';
    return ' ' + name + '=' + v;
  }

  function openTag(el, name) {
    var attrs = Array.prototype.slice.call(el.attributes);
    var out = '<' + name;
    var tail = '';
    var up = el.namespaceURI === HTML_NS ? el.localName.toUpperCase() : '';
    if (up === 'INPUT') {
      var type = nativeType.call(el);
      var typeAttr = el.getAttributeNode('type');
      if (typeAttr) {
        out += attr(typeAttr.name, typeAttr.value);
        attrs = attrs.filter(function (a) { return a !== typeAttr; });
      }
      var live = null;
      if (type === 'checkbox' || type === 'radio') {
        attrs = attrs.filter(function (a) { return a.name !== 'checked'; });
        if (el.checked) tail = ' CHECKED';
      } else if (type === 'file') {
        live = chosenPath(el);
        // Only a file the candidate chose is named: a value the page wrote into the tag
        // would otherwise be taken for a choice and handed in.
        if (live === null) attrs = attrs.filter(function (a) { return a.name !== 'value'; });
      } else if (!NOT_TYPED[type]) {
        live = nativeValue.get.call(el);
        if (live === '' && !el.hasAttribute('value')) live = null;
      }
      if (live !== null) {
        var seen = false;
        attrs.forEach(function (a) {
          if (a.name === 'value') { out += attr('value', live); seen = true; }
          else out += attr(a.name, a.value);
        });
        if (!seen) out += attr('value', live);
        return out + tail + '>';
      }
    } else if (up === 'OPTION') {
      attrs = attrs.filter(function (a) { return a.name !== 'selected'; });
      if (el.selected) tail = ' selected';
    }
    attrs.forEach(function (a) { out += attr(a.name, a.value); });
    return out + tail + '>';
  }

  function children(node, raw) {
    var out = '';
    var parent = node.localName === 'template' && node.content ? node.content : node;
    for (var c = parent.firstChild; c; c = c.nextSibling) out += serialize(c, raw);
    return out;
  }

  function serialize(node, raw) {
    switch (node.nodeType) {
      case Node.TEXT_NODE:
        return raw ? node.data : escapeText(node.data);
      case Node.COMMENT_NODE:
        return '<!--' + node.data + '-->';
      case Node.ELEMENT_NODE:
        break;
      default:
        return '';
    }
    var html = node.namespaceURI === HTML_NS;
    var up = html ? node.localName.toUpperCase() : node.localName;
    var name = html ? up : node.tagName;
    var out = openTag(node, name);
    if (html && VOID[up]) return out;
    var inner;
    if (html && up === 'TEXTAREA') inner = escapeText(node.value);
    else inner = children(node, html && RAW[up] === 1);
    // The parser drops a newline that follows these start tags: keep the text's own.
    if (html && (up === 'TEXTAREA' || up === 'PRE' || up === 'LISTING') && inner[0] === '\n') {
      inner = '\n' + inner;
    }
    return out + inner + '</' + name + '>';
  }

  function isHtml() {
    var ct = document.contentType || '';
    return !!document.documentElement && ct.indexOf('html') >= 0;
  }

  function design(on) {
    document.designMode = on ? 'on' : 'off';
  }

  var api = {
    rootMarkup: function () {
      return isHtml() ? children(document.documentElement, false) : '';
    },
    bodyMarkup: function () {
      return isHtml() && document.body ? children(document.body, false) : '';
    },
    // An element that is itself a form field gives its live state: a textarea its typed
    // text, an input its own tag (typed value, " CHECKED").
    elementMarkup: function (id) {
      if (!isHtml()) return null;
      var el = document.getElementById(id);
      if (!el) return null;
      var up = el.namespaceURI === HTML_NS ? el.localName.toUpperCase() : '';
      if (up === 'TEXTAREA') return escapeText(el.value);
      if (up === 'INPUT') return openTag(el, up);
      return children(el, RAW[up] === 1);
    },
    setBodyMarkup: function (markup) {
      if (document.body) document.body.innerHTML = markup;
      return true;
    },
    // The reverse of elementMarkup: a textarea takes the text as typed text, an input the
    // state of the input tag given.
    setElementMarkup: function (id, markup) {
      var el = document.getElementById(id);
      if (!el) return false;
      var up = el.namespaceURI === HTML_NS ? el.localName.toUpperCase() : '';
      if (up === 'INPUT') {
        var t = document.createElement('template');
        t.innerHTML = markup;
        var from = t.content.querySelector('input');
        var type = nativeType.call(el);
        if (type === 'checkbox' || type === 'radio') {
          el.checked = !!from && from.hasAttribute('checked');
        } else if (!NOT_TYPED[type]) {
          nativeValue.set.call(el, from && from.hasAttribute('value') ? from.getAttribute('value') : '');
        }
        return true;
      }
      el.innerHTML = markup;
      if (up === 'TEXTAREA') el.value = el.defaultValue;
      return true;
    },
    // Puts a file the candidate chose on an earlier visit back into the page's first file
    // input: the input shows its name, and its value and the markup give the full path.
    setChosenFile: function (path) {
      var inputs = document.querySelectorAll('input');
      for (var i = 0; i < inputs.length; ++i) {
        if (nativeType.call(inputs[i]) !== 'file') continue;
        var name = path.substring(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
        var transfer = new DataTransfer();
        transfer.items.add(new File([], name));
        inputs[i].files = transfer.files;
        chosenPaths.set(inputs[i], [path]);
        // The page's own world keeps its paths apart from ours: it asks the host again, which
        // has just been told of this file. No change event: the page's handlers ran on the
        // visit where the file was chosen.
        inputs[i].dispatchEvent(new Event('examfilerestored'));
        return true;
      }
      return false;
    },
    bodyText: function () {
      return document.body ? document.body.innerText : '';
    },
    rootText: function () {
      return isHtml() ? document.documentElement.innerText : '';
    },
    setDesignMode: function (on) {
      design(on);
      return true;
    },
    // Replaces the document's content with a page's text (its GBK bytes, one character a
    // byte), parsed and run as a load of it would be, but in this document: the engine keeps
    // the renderer of its site. Only where the text reads and posts the same as when loaded: a
    // finished GBK HTML document of the given origin, never written before (a post from a
    // written page stops its parser, and the engine then ignores any further writes). False
    // when it wrote nothing.
    writeDocument: function (bytes, origin) {
      if (location.origin !== origin || !isHtml() || document.characterSet !== 'GBK' ||
          document.readyState !== 'complete' || writtenDocuments.has(document))
        return false;
      var codes = new Uint8Array(bytes.length);
      for (var i = 0; i < bytes.length; ++i) codes[i] = bytes.charCodeAt(i);
      // The engine's own decoder, the one a load of the bytes goes through.
      var text = new TextDecoder('gbk').decode(codes);
      var root = document.documentElement;
      writtenDocuments.add(document);
      document.open();
      if (document.documentElement === root) return false;  // the engine refused to open it
      document.write(text);
      document.close();
      return true;
    }
  };
  Object.freeze(api);
  Object.defineProperty(window, '__examView', {value: api, enumerable: false,
    configurable: false, writable: false});

  // A new top document: the host forgets the files chosen for the one before, so that this
  // one cannot ask for them.
  if (window.top === window) tell('created');

  // Tells the host that the top document is parsed (its inline scripts have run), so that a
  // load of a text can return before the document's images have arrived.
  if (window.top === window) {
    document.addEventListener('DOMContentLoaded', function () {
      tell('parsed ' + location.href);
    }, true);
    // Heard only when the engine would not report this document (see the host).
    window.addEventListener('load', function () {
      tell('loaded ' + location.href);
    }, true);
  } else {
    // The engine reports only the top document complete; frames report themselves.
    window.addEventListener('load', function () {
      tell('frame-complete ' + location.href);
    }, true);
  }
})();
