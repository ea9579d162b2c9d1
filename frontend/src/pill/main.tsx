import { render } from "preact";
import "../lib/ipc";
import "./pill.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
render(<></>, root);
