// The full local paths of the files chosen for each file input, asked of the host when the
// selection changes. Both the view's isolated world (serialize.js) and the page's main world
// (file_inputs.js) keep a copy of their own, put in place of their "@CHOSEN_PATHS@" line; each
// declares its own nativeType, nativeFiles and nativePrompt, out of page scripts' reach, first.
  var chosenPaths = new WeakMap();
  function chosenPath(input) {
    if (nativeType.call(input) !== 'file') return null;
    var paths = chosenPaths.get(input);
    var files = nativeFiles.call(input);
    if (!paths || !files || files.length === 0) return null;
    // The selection may have changed since the host told us (cleared by a script).
    var name = files[0].name;
    var p = paths[0];
    var base = p.substring(Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\')) + 1);
    return base === name ? p : null;
  }
  function onFileSelection(event) {
    var t = event.target;
    if (!(t instanceof HTMLInputElement) || nativeType.call(t) !== 'file') return;
    var files = nativeFiles.call(t);
    if (!files || files.length === 0) { chosenPaths.delete(t); return; }
    var answer = nativePrompt.call(window, '\u0001exam:chosen-files', '');
    var paths;
    try { paths = JSON.parse(answer || '[]'); } catch (e) { paths = []; }
    if (paths.length === files.length) chosenPaths.set(t, paths); else chosenPaths.delete(t);
  }
  window.addEventListener('input', onFileSelection, true);
  window.addEventListener('change', onFileSelection, true);
