import { FolderInput } from "lucide-react";
import { define_page } from "../../common/page";
import "./organize.css";
import { OrganizePageView } from "./OrganizePage";
import { use_organize_page } from "./use_organize_page";

// Kept mounted while hidden, so the plan survives a visit to another page.
export const ORGANIZE_PAGE = define_page({
  id: "organize",
  title: "Organize",
  icon: FolderInput,
  use_page: use_organize_page,
  component: OrganizePageView,
  kept: true,
  frame: (s) => ({ folder: { chosen: s.preview !== null, choose: s.choose_folder } }),
});
