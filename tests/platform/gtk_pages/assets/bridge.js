// Speaks the desktop's page protocol directly. Every reply and event that reaches the page
// is posted back to the core as a call of its own, so the test sees what the page got.
const handler = window.webkit.messageHandlers.tw;
const post = (cmd, args) => handler.postMessage({ id: 0, cmd, args });
let nextId = 1;

window.__TW_IPC__ = {
  reply(id, ok, value) {
    post("settled", { id, ok, value });
  },
  event(name, payload) {
    post("event", { name, payload });
  },
};

// A command call as a page makes one; gives its id.
window.twCall = (cmd, args) => {
  const id = nextId++;
  handler.postMessage(args === undefined ? { id, cmd } : { id, cmd, args });
  return id;
};

// A module script ran: its origin tells the core where the page lives.
post("loaded", { origin: location.origin, href: location.href });
