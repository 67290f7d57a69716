import { createRoot } from "react-dom/client";
import AppRoot from "./AppRoot.jsx";
import "./styles.css";

createRoot(document.getElementById("root")).render(<AppRoot />);
