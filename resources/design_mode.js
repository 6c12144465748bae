// Injected at the creation of each document while the view's design mode is on: the
// whole document is editable from the start, and again once it is parsed.
(function () {
  'use strict';
  document.designMode = 'on';
  document.addEventListener('DOMContentLoaded', function () {
    document.designMode = 'on';
  }, true);
})();
