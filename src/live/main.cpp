// kvar_live_passthrough: the live run with the pass-through handler, the
// program that the live tests and the latency benchmark run. It is the
// whole live run but the retuning: one JACK client, ports connected as
// named, the terminal as the keyboard (the keys typed are recorded, not
// sent), the status line, the recording, the end on a signal or when the
// server goes, and the exit codes of the live run.
//
//   kvar_live_passthrough [/server=NAME] [/name=CLIENT] [/from=PORT]... [/to=PORT]...
//                         [/record=FILE.mid]
//
// Messages follow the locale as kvar's do.
#include <iostream>
#include <new>
#include <string>

#include "driver/message_catalogue.h"
#include "driver/message_stream.h"
#include "live/live_run.h"

namespace {

class CountsObserver : public kvar::live::LiveObserver {
 public:
  explicit CountsObserver(bool english) : english_(english) {}
  std::string StatusText(const kvar::live::LiveCounters& c) override {
    const std::string in = std::to_string(c.eventsIn), out = std::to_string(c.output.sent);
    const std::string late = std::to_string(c.output.late), xruns = std::to_string(c.xruns);
    return english_ ? "live: " + in + " in, " + out + " out, " + late + " late, " + xruns + " xruns"
                    : "live: " + in + " ein, " + out + " aus, " + late + " versp\xE4tet, " + xruns +
                          " Aussetzer";
  }

 private:
  bool english_;
};

bool Value(const std::string& argument, const char* option, std::string& value) {
  const std::string prefix = option;
  if (argument.compare(0, prefix.size(), prefix) != 0) return false;
  value = argument.substr(prefix.size());
  return true;
}

int Run(int argc, char** argv) {
  const kvar::MessageLocale locale = kvar::LocaleFromEnvironment();
  const bool english = locale.language == kvar::Language::English;
  kvar::Utf8MessageStream utf8(std::cout);
  std::ostream& echo = locale.charset == kvar::Charset::Utf8 ? utf8 : std::cout;

  kvar::live::LiveRunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (Value(argument, "/server=", value)) {
      options.client.serverName = value;
    } else if (Value(argument, "/name=", value)) {
      options.client.clientName = value;
    } else if (Value(argument, "/from=", value)) {
      options.from.push_back(value);
    } else if (Value(argument, "/to=", value)) {
      options.to.push_back(value);
    } else if (Value(argument, "/record=", value)) {
      options.recordPath = value;
    } else {
      std::cerr << "kvar_live_passthrough: unknown argument " << argument << "\n";
      return 1;
    }
  }
  kvar::live::PassThroughHandler handler;
  CountsObserver observer(english);
  const kvar::live::LiveResult result =
      kvar::live::RunLive(handler, observer, options, echo, english);
  echo.flush();
  return kvar::live::LiveExitCode(result);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "kvar: out of memory\n";
    return 5;
  }
}
