import { render } from "preact";
import { invoke } from "../lib/ipc";

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
render(<></>, root);

// Two frames: the first paints, the second runs after that paint reached the screen.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    invoke("frontend_painted").catch(() => console.error("frontend_painted failed"));
  }),
);
