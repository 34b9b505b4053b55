import { Sparkles } from "lucide-react";
import { define_page } from "../../common/page";
import "./cleanup.css";
import { CleanupPlanPage } from "./CleanupPlanPage";

// The plan's state is the shell's (the Disk explorer and the settings read it too); the page only
// draws it.
export const CLEANUP_PAGE = define_page({
  id: "cleanup",
  title: "Cleanup plan",
  icon: Sparkles,
  component: CleanupPlanPage,
});
