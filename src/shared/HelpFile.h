#pragma once
// The program's help: the page HALVHelp.html next to the executable, one
// anchor per help context number, shown in the desktop's browser.
#include <string>

namespace kivo {

inline constexpr const char* kHelpFileName = "HALVHelp.html";
// The context of the help's contents (the page without an anchor).
inline constexpr int kHelpContents = -1;
// Said when the help page is not next to the program.
inline constexpr const char* kHelpNotInstalled =
    "Help is not installed: HALVHelp.html was not found next to the program.";

// The folder of the running executable, ending with "/"; empty when the
// system cannot tell.
std::string ProgramFolder();
// folder + HALVHelp.html.
std::string HelpFilePath(const std::string& folder);
// The file URL of a help topic: file:// and the absolute path (percent-
// encoded), then "#" and the context number; kHelpContents gives no anchor.
std::string HelpTopicUrl(const std::string& helpFile, int context);
// Where a window-less run points the user for a topic: "Help: " and the
// topic's URL when the help page exists in folder, else kHelpNotInstalled.
std::string HelpTopicText(const std::string& folder, int context);

}  // namespace kivo
