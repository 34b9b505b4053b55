import { createRoot } from "react-dom/client";
import "./styles.css";

function App() {
  return <main className="app">Sorvane AI</main>;
}

createRoot(document.getElementById("root")!).render(<App />);
