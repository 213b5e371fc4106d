#include "shared/ConsoleUserInterface.h"

#include <cstdio>

namespace kivo {

namespace {

constexpr const char* kPrefix = "KIVO: ";

const char* AnswerName(int answer) {
  switch (answer) {
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
    default: return "nothing";
  }
}

void WriteToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string AnsweredLine(const std::string& text, int answer) {
  std::string line = ConsoleLine(text);
  line.pop_back();  // the answer goes on the question's last line
  line += " -> answered ";
  line += AnswerName(answer);
  line += " (no display)\n";
  return line;
}

}  // namespace

std::string ConsoleLine(const std::string& text) {
  std::string line = kPrefix;
  for (char ch : text) {
    line.push_back(ch);
    if (ch == '\n') line.append(std::string(std::char_traits<char>::length(kPrefix), ' '));
  }
  line.push_back('\n');
  return line;
}

void ConsoleUserInterface::ShowMessage(const std::string& text) {
  WriteToStandardError(ConsoleLine(text));
}

int ConsoleUserInterface::ShowInformation(const std::string& text, DialogButtons buttons) {
  if (buttons == mbOK) {
    WriteToStandardError(ConsoleLine(text));
    return mrOk;
  }
  const int answer = SafeAnswer(buttons);
  WriteToStandardError(AnsweredLine(text, answer));
  return answer;
}

int ConsoleUserInterface::AskYesNoCancel(const std::string& title, const std::string& text) {
  WriteToStandardError(AnsweredLine(title.empty() ? text : title + ": " + text, mrCancel));
  return mrCancel;
}

std::unique_ptr<PleaseWaitBox> ConsoleUserInterface::ShowPleaseWait(const std::string&,
                                                                    const std::string& text) {
  WriteToStandardError(ConsoleLine(text));
  return std::make_unique<PleaseWaitBox>();
}

bool ConsoleUserInterface::OpenUrl(const std::string& url) {
  WriteToStandardError(ConsoleLine(url + " was not opened (no display)"));
  return false;
}

}  // namespace kivo
