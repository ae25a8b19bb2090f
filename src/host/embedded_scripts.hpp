#pragma once

// Scripts the host's plug-ins inject into the page. Each is a .js file in the source tree, compiled
// in by cmake/embed_script.cmake under a name made of its path below src/host/.
namespace vh::embedded {

extern const char plugins_dialog_page_js[];
extern const char plugins_opener_page_js[];

}  // namespace vh::embedded
