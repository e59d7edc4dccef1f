// Namespaces of a test's own that the product's processes run in: network namespaces, made with
// the system's `ip` and removed again when the test is done, and a mount namespace in which the
// program's folder is read-only. Each says when this machine does not let a test make it, so the
// test can skip rather than fail.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace demo_namespaces {

// Runs a command to its end; true on exit status 0.
inline bool run_tool(const std::string& program, const std::vector<std::string>& args)
{
    int code = -1;
    std::string error;
    return platform::run_program(program, args, &code, &error) && code == 0;
}

// A system program by its name in the folders that hold them (empty when it is in none).
inline std::string tool_path(const char* name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return {};
}

// Network namespaces, each with its loopback up; removed, the last made first, when this ends.
class NetNamespaces {
public:
    // Makes one namespace per stem, named the stem and this process's id so that tests running at
    // the same time never meet on a name. Empty when all are up; otherwise why not. `allowed` stays
    // false when this machine does not let the test make a namespace at all.
    std::string make(const std::vector<std::string>& stems, bool* allowed)
    {
        *allowed = false;
        if (geteuid() != 0)
            return "network namespaces need root";
        ip_ = tool_path("ip");
        if (ip_.empty())
            return "ip is missing (install iproute2)";
        const std::string tag = std::to_string(getpid() % 100000);
        for (const std::string& stem : stems) {
            const std::string name = stem + tag;
            if (!run_tool(ip_, {"netns", "add", name}))
                return names_.empty() ? "network namespaces are not allowed here (ip netns add failed)"
                                      : "ip netns add failed for " + name;
            names_.push_back(name);
            *allowed = true;
            if (const std::string why = ip({{"-n", name, "link", "set", "lo", "up"}}); !why.empty())
                return why;
        }
        return {};
    }

    // Runs ip with each step's arguments in turn; empty when all went through, otherwise which failed.
    std::string ip(const std::vector<std::vector<std::string>>& steps) const
    {
        for (const std::vector<std::string>& step : steps)
            if (!run_tool(ip_, step)) {
                std::string words = "ip";
                for (const std::string& word : step)
                    words += " " + word;
                return words + " failed";
            }
        return {};
    }

    ~NetNamespaces()
    {
        for (size_t i = names_.size(); i-- > 0;)
            run_tool(ip_, {"netns", "del", names_[i]});
    }

    const std::string& name(size_t i) const { return names_[i]; }
    // The words that run a program inside namespace i.
    std::vector<std::string> prefix(size_t i) const { return {ip_, "netns", "exec", names_[i]}; }
    // Runs a program inside namespace i to its end; true on exit status 0.
    bool run_in(size_t i, const std::string& program, const std::vector<std::string>& args) const
    {
        std::vector<std::string> words = {"netns", "exec", names_[i], program};
        words.insert(words.end(), args.begin(), args.end());
        return run_tool(ip_, words);
    }

private:
    std::string ip_;
    std::vector<std::string> names_;
};

// The words that run a program with its working folder (and all below it) mounted read-only, in a
// mount namespace of the test's own, as a player's installed folder would be.
inline std::vector<std::string> read_only_folder_prefix()
{
    return {"unshare", "-rm", "sh", "-c", "mount --bind -o ro . . && cd \"$PWD\" && exec \"$@\"", "sh"};
}

// Whether this machine lets the test make such a namespace.
inline bool read_only_folders_available() { return std::system("unshare -rm true 2>/dev/null") == 0; }

}  // namespace demo_namespaces
