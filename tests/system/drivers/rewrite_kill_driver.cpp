// rewrite_kill_driver.cpp: kills writers of a configuration file at random points of their
// rewrites and checks what each kill leaves, for the system tests.
//
// clang-format off
//   rewrite_kill_driver FILE KILLS
//     Writes FILE (a header, "round=0", a tail), then KILLS times: forks a writer that sets
//     "round" to 1, 2, 3... through the atomic rewrite without end, kills it (SIGKILL) after
//     a random 0-3 ms, and checks the file: exactly the header, one "round=N" line with N
//     not below the last one seen, and the tail. It counts the temporary files of FILE in
//     its directory after each kill (one leftover at most: every rewrite removes the earlier
//     ones). Then one more rewrite runs to its end. Prints
//       kills=N torn=N maxleft=N left=N final=N
//     (torn files, the most temporary files after one kill, those after the last rewrite,
//     the last round) and one "torn: ..." line per torn file.
// clang-format on
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "vlibc.h"

namespace {

std::string Part(const char* name, int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::string(name) + std::to_string(i) + "=\"value of the " + name + " line\"\n";
    return text;
}

const std::string kHead = Part("head", 150);
const std::string kTail = Part("tail", 150);

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The round the file holds, or -1 when it is not a whole version of the file.
long RoundOf(const std::string& text)
{
    if (text.size() < kHead.size() + kTail.size() || text.compare(0, kHead.size(), kHead) != 0 ||
        text.compare(text.size() - kTail.size(), kTail.size(), kTail) != 0)
        return -1;
    std::string middle = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
    if (middle.rfind("round=", 0) != 0 || middle.back() != '\n' || middle.size() < 8) return -1;
    std::string digits = middle.substr(6, middle.size() - 7);
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    return std::stol(digits);
}

// Temporary files of the target: its name, a dot and six more characters.
int TempFiles(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string dir = path.substr(0, slash), base = path.substr(slash + 1);
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() == base.size() + 7 && name.rfind(base + ".", 0) == 0) ++count;
        }
        closedir(d);
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE KILLS\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int kills = std::atoi(argv[2]);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << kHead << "round=0\n" << kTail;
    }
    std::mt19937 random(std::random_device{}());
    long last = 0;
    int torn = 0, maxLeft = 0;
    for (int k = 0; k < kills; ++k) {
        pid_t writer = fork();
        if (writer == 0) {
            for (long round = last + 1;; ++round)
                VLIBCFileSetKeyValue(file.c_str(), "round", std::to_string(round).c_str(), nullptr);
        }
        usleep(random() % 3000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        const std::string text = Read(file);
        long round = RoundOf(text);
        if (round < last) {
            ++torn;
            std::printf("torn: kill %d left %zu bytes (last round %ld)\n", k, text.size(), last);
        } else {
            last = round;
        }
        maxLeft = std::max(maxLeft, TempFiles(file));
    }
    VLIBCFileSetKeyValue(file.c_str(), "round", std::to_string(last + 1).c_str(), nullptr);
    std::printf("kills=%d torn=%d maxleft=%d left=%d final=%ld\n", kills, torn, maxLeft,
                TempFiles(file), RoundOf(Read(file)));
    return 0;
}
