// Test support: runs the built kvar binary (its path is in the environment
// variable KVAR_BINARY) in a fresh temporary folder and collects what it
// printed, the files it left behind and its exit code.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvar {
namespace testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A temporary folder that is removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvar_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
  }
  ~TempFolder() { Remove(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void Remove(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
      if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
          std::string name = entry->d_name;
          if (name != "." && name != "..") Remove(path + "/" + name);
        }
        closedir(dir);
      }
      chmod(path.c_str(), 0700);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
  std::string path_;
};

struct KvarResult {
  int Status = -1;  // exit code, or -1 when kvar did not exit normally
  int Signal = 0;   // the signal that ended kvar, 0 when it exited
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Starts kvar with args in folder and returns its process id. Standard
// output and error go to files beside the folder (folder + ".stdout" and
// ".stderr"), so the folder holds only what kvar wrote. A memoryLimit other
// than 0 bounds kvar's address space to that many bytes; a timeLimit other
// than 0 ends a kvar that hangs after that many seconds (SIGALRM). A
// fileSizeLimit other than 0 makes every write past that size fail as on a
// full disk (SIGXFSZ is ignored, so write returns EFBIG), or with
// fileSizeSignal, as a shell's ulimit -f does, sends kvar SIGXFSZ, whose
// default action ends the process. The messages are compared byte for
// byte, so kvar runs in the C locale.
inline pid_t StartKvar(const std::string& folder, const std::vector<std::string>& args,
                       rlim_t memoryLimit = 0, unsigned timeLimit = 0, rlim_t fileSizeLimit = 0,
                       bool fileSizeSignal = false) {
  const char* binary = std::getenv("KVAR_BINARY");
  if (!binary || !*binary) throw std::runtime_error("KVAR_BINARY is not set");
  std::string outPath = folder + ".stdout", errPath = folder + ".stderr";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    if (setenv("LC_ALL", "C", 1) != 0) _exit(127);
    if (memoryLimit != 0) {
      struct rlimit limit = {memoryLimit, memoryLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (fileSizeLimit != 0) {
      struct rlimit limit = {fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      signal(SIGXFSZ, fileSizeSignal ? SIG_DFL : SIG_IGN);
    }
    if (timeLimit != 0) alarm(timeLimit);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the kvar started by StartKvar in folder and collects its result.
inline KvarResult WaitKvar(const std::string& folder, pid_t pid) {
  std::string outPath = folder + ".stdout", errPath = folder + ".stderr";
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  KvarResult result;
  result.Status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.Signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  result.Out = ReadFile(outPath);
  result.Err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

// Runs kvar with args in folder (see StartKvar) and waits for its result.
inline KvarResult RunKvar(const std::string& folder, const std::vector<std::string>& args,
                          rlim_t memoryLimit = 0, unsigned timeLimit = 0, rlim_t fileSizeLimit = 0,
                          bool fileSizeSignal = false) {
  return WaitKvar(folder,
                  StartKvar(folder, args, memoryLimit, timeLimit, fileSizeLimit, fileSizeSignal));
}

// The names of the plain files in folder, each mapped to its content.
inline std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      struct stat info;
      if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        files[name] = ReadFile(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  return files;
}

}  // namespace testing
}  // namespace kvar
