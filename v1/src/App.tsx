import { Music } from "lucide-react";

export function App() {
  return (
    <div className="flex h-screen items-center justify-center gap-2 text-lg">
      <Music aria-hidden="true" />
      <span>Vedided</span>
    </div>
  );
}
