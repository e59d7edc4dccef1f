// The product as a user runs it on the demo: a folder with the program, our BIOS in its bios
// folder and the demo's game.toml, and the program started there as a child process with its
// standard output and error in out.txt and err.txt. The child is ended by its process id when it
// outlives its time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace demo_product {

namespace fs = std::filesystem;

// Copies the program, the BIOS and the game description from the build's product folder.
inline void lay_out(const fs::path& dir, const fs::path& program, const fs::path& product_dir)
{
    fs::create_directories(dir / "bios");
    fs::copy_file(program, dir / "corvane", fs::copy_options::overwrite_existing);
    fs::copy_file(product_dir / "bios" / "openbios.bin", dir / "bios" / "openbios.bin",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(product_dir / "game.toml", dir / "game.toml", fs::copy_options::overwrite_existing);
}

// The environment every headless run gets: no sound device, and a fixed number of frames.
inline std::map<std::string, std::string> headless_env(uint32_t frames)
{
    return {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS_FRAMES", std::to_string(frames)}};
}

// A UDP port on 127.0.0.1 that was free a moment ago (0 when none could be had), for a peer's bind.
inline uint16_t free_udp_port()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// In a forked child: becomes the program words[0] (searched on PATH) with the other words as its
// arguments; exits with 127 when that fails.
[[noreturn]] inline void exec_words(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

class Run {
public:
    // Starts ./corvane in dir with args (after argv[0]) and env added to this process's environment;
    // `prefix` is a command that runs it (for example inside a network namespace), `program` the
    // program's name (a name without a folder is searched on PATH).
    Run(const fs::path& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::vector<std::string>& prefix = {}, const std::string& program = "./corvane")
        : dir_(dir)
    {
        pid_ = fork();
        if (pid_ != 0)
            return;
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || null < 0)
            _exit(126);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> words = prefix;
        words.push_back(program);
        words.insert(words.end(), args.begin(), args.end());
        exec_words(words);
    }
    ~Run()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Waits until the child ends or the time is up (then it is killed); its exit status, or -1
    // when it had to be killed, or 128 plus the signal that ended it.
    int wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && !done_) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                done_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                done_ = true;
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // Sends a signal to the running child (nothing once it has ended).
    void signal(int number) const
    {
        if (pid_ > 0 && !done_)
            kill(pid_, number);
    }
    pid_t pid() const { return pid_; }
    // True once the child has ended (its status is then kept for wait).
    bool ended()
    {
        if (pid_ <= 0 || done_)
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        done_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    std::string out() const { return corvane_test::TempFolder::read(dir_ / "out.txt"); }
    std::string err() const { return corvane_test::TempFolder::read(dir_ / "err.txt"); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

}  // namespace demo_product
