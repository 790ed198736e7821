// Shows what the page sees of the desktop marker.
(function () {
  'use strict';
  var m = window.__MISTLANE_DESKTOP__;
  function show(id, text) {
    var el = document.getElementById(id);
    if (el) el.textContent = text;
  }
  show('in-shell', m ? 'yes' : 'no (an ordinary browser)');
  if (m) {
    show('version', m.version);
    show('platform', m.platform);
    show('frozen', Object.isFrozen(m) ? 'yes' : 'no');
    show('enumerable', Object.keys(window).indexOf('__MISTLANE_DESKTOP__') >= 0 ? 'yes' : 'no');
  }
  var opener = document.getElementById('open-window');
  if (opener) {
    opener.addEventListener('click', function (event) {
      event.preventDefault();
      window.open('https://example.net/', '_blank');
    });
  }
})();
