import { render } from "preact";
import { listen } from "../lib/events";
import { PillPage } from "./Pill";

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
render(<PillPage listen={listen} />, root);
