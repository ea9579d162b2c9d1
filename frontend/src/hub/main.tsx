import "../styles/base.css";
import "../styles/hub.css";
import { startHub } from "./shell/boot";

startHub(document.getElementById("root"));
