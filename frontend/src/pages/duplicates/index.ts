import { Copy } from "lucide-react";
import { define_page } from "../../common/page";
import { DuplicatesPageView } from "./DuplicatesPage";
import "./duplicates.css";
import { use_duplicates_page } from "./use_duplicates_page";

// Kept mounted while hidden, so a review keeps its page, keepers and recheck marks across visits.
export const DUPLICATES_PAGE = define_page({
  id: "duplicates",
  title: "Duplicates",
  icon: Copy,
  use_page: use_duplicates_page,
  component: DuplicatesPageView,
  kept: true,
});
