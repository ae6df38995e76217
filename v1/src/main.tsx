import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { installDragRegions } from "./foundation/host";
import { ThemeProvider } from "./foundation/ThemeProvider";
import { AppShell } from "./shell/AppShell";

installDragRegions();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider>
      <AppShell />
    </ThemeProvider>
  </StrictMode>,
);
