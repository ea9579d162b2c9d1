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
  listening(id) {
    post("listening", { id });
  },
};

// The notices a page's bridge sends when it starts and stops listening to an event name;
// the core answers a listen notice through listening(id) above.
window.twListen = (name) => {
  const id = nextId++;
  handler.postMessage({ listen: name, id });
  return id;
};
window.twUnlisten = (name) => handler.postMessage({ unlisten: name });

// A command call as a page makes one; gives its id.
window.twCall = (cmd, args) => {
  const id = nextId++;
  handler.postMessage(args === undefined ? { id, cmd } : { id, cmd, args });
  return id;
};

// A module script ran: its origin tells the core where the page lives.
post("loaded", { origin: location.origin, href: location.href });
