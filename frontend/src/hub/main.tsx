import { render } from "preact";
import { invoke } from "../lib/ipc";
import { afterFirstPaint } from "../lib/paint";

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
render(<></>, root);

// The core shows the hub on a first run once its page has painted.
afterFirstPaint(() => {
  invoke("frontend_painted").catch(() => console.error("frontend_painted failed"));
});
