// Injected into the main world of every document at its creation, where page scripts see
// what it changes: a file input's value is the full local path the candidate chose, and a
// form aimed at a new window posts in the view. It tells the host nothing; the view's
// reads and its events are the isolated world's (serialize.js).
(function () {
  'use strict';
  if (window.__examFileInputs) return;
  Object.defineProperty(window, '__examFileInputs', {value: true});

  var nativeValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  var nativeType = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'type').get;
  var nativeFiles = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'files').get;
  var nativePrompt = window.prompt;

  // @CHOSEN_PATHS@

  Object.defineProperty(HTMLInputElement.prototype, 'value', {
    configurable: true,
    enumerable: nativeValue.enumerable,
    get: function () {
      var p = chosenPath(this);
      return p !== null ? p : nativeValue.get.call(this);
    },
    set: function (v) { nativeValue.set.call(this, v); }
  });

  // The view put back a file chosen on an earlier visit.
  window.addEventListener('examfilerestored', onFileSelection, true);

  // The view opens no windows: the host loads a new window's address in the view itself,
  // which would turn a form posted to a new window into a bare GET without its fields. Such
  // a form is posted into this view instead.
  var nativeSubmit = HTMLFormElement.prototype.submit;
  var specialTargets = {'': 1, _self: 1, _parent: 1, _top: 1};
  // Frames are found by their elements: the name of a frame of another origin is not ours
  // to read.
  function namedFrameExists(name) {
    var docs = [];
    try { docs.push(window.top.document); } catch (e) { docs.push(document); }
    if (docs[0] !== document) docs.push(document);
    for (var i = 0; i < docs.length; ++i) {
      var frames = docs[i].querySelectorAll('iframe, frame');
      for (var j = 0; j < frames.length; ++j) {
        if (frames[j].getAttribute('name') === name) return true;
        try {
          if (frames[j].contentDocument) docs.push(frames[j].contentDocument);
        } catch (e) { /* a frame of another origin */ }
      }
    }
    return false;
  }
  function opensNewWindow(form, submitter) {
    var target = submitter && submitter.hasAttribute('formtarget') ?
      submitter.getAttribute('formtarget') : form.getAttribute('target');
    target = (target || '').trim();
    if (specialTargets[target.toLowerCase()]) return false;
    return target.toLowerCase() === '_blank' || !namedFrameExists(target);
  }
  // Aims the form at this view while its submission starts; the page's markup is restored.
  function aimHere(form, submitter) {
    var saved = [[form, 'target', form.getAttribute('target')]];
    if (submitter && submitter.hasAttribute('formtarget')) {
      saved.push([submitter, 'formtarget', submitter.getAttribute('formtarget')]);
      submitter.removeAttribute('formtarget');
    }
    form.setAttribute('target', '_self');
    return function () {
      saved.forEach(function (s) {
        if (s[2] === null) s[0].removeAttribute(s[1]); else s[0].setAttribute(s[1], s[2]);
      });
    };
  }
  HTMLFormElement.prototype.submit = function () {
    if (!(this instanceof HTMLFormElement) || !opensNewWindow(this, null)) {
      return nativeSubmit.call(this);
    }
    var restore = aimHere(this, null);
    try { return nativeSubmit.call(this); } finally { restore(); }
  };
  // A submission by the candidate or by requestSubmit(): the target is read once the submit
  // event is over, so the markup is restored a moment later.
  window.addEventListener('submit', function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || !opensNewWindow(form, event.submitter)) return;
    setTimeout(aimHere(form, event.submitter), 0);
  }, true);
})();
