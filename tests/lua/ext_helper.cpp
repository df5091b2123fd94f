// A program for the ext tests: writes its arguments, one a line, to args.txt in its working
// folder, then ignores SIGTERM and waits (at most 30 s) to be killed.
#include <signal.h>
#include <unistd.h>

#include <fstream>

int main(int argc, char** argv) {
  ::signal(SIGTERM, SIG_IGN);
  {
    std::ofstream out("args.txt.part");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  ::rename("args.txt.part", "args.txt");
  for (int i = 0; i < 300; ++i) ::usleep(100000);
  return 0;
}
