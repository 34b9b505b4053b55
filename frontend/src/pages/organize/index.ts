import { FolderInput } from "lucide-react";
import { define_page } from "../../common/page";
import { use_organize_page } from "./use_organize_page";

export const ORGANIZE_PAGE = define_page({
  id: "organize",
  title: "Organize",
  icon: FolderInput,
  use_page: use_organize_page,
  frame: (s) => ({ folder: { chosen: s.preview !== null, choose: s.choose_folder } }),
});
