// Stepping latency: how long Space takes from the key to the picture in
// place (the Viewer's work; painting excluded), over a folder of the corpus's
// pictures mixed with files that do not open, three ways:
//   twice      the file is opened once to know that it opens, then again
//              to show it (how stepping used to work)
//   once       the picture that proved it opens is the one shown
//   ahead      once, and the next picture was read in the background while
//              the shown one was looked at (the viewer's default)
//
//   bench_stepping FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FolderBrowse.h"
#include "app/Viewer.h"

namespace {

struct NullHost : ViewerHost {
    void ShowErrorBox(const std::string& text) override { std::fprintf(stderr, "error box: %s\n", text.c_str()); }
    void SetTitle(const std::string&) override {}
    void SetStatusText(int, const std::string&) override {}
    void InvalidateImage(bool) override {}
    void ForgetDisplayBitmap() override {}
    void ApplyCommandState(const CommandState&) override {}
    void ApplyScrollBars(bool, const ScrollRecord&, bool, const ScrollRecord&) override {}
    uint32_t StartTimer(uint32_t, uint32_t) override { return 1; }
    void KillTimer(uint32_t) override {}
    void CopyToClipboard(const DisplayBitmap&) override {}
    void BringToFront() override {}
    std::optional<FileDialogResult> AskFileName(const FileDialogRequest&) override { return std::nullopt; }
    void RunWithProgress(const std::string&, std::function<void()> work) override { work(); }
    void CloseProgressDialog() override {}
    void ShowAboutDialog() override {}
    void ShowImageInformation() override {}
    void ShowDocumentation() override {}
    void SetStatusBarVisible(bool) override {}
    void CloseMainWindow() override {}
};

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    std::vector<double> ms;
    void Print(const char* name) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : sorted)
            sum += v;
        std::printf("%-6s steps %4zu  mean %7.2f ms  median %7.2f ms  90%% %7.2f ms  max %7.2f ms\n", name,
                    sorted.size(), sum / double(sorted.size()), sorted[sorted.size() / 2],
                    sorted[sorted.size() * 9 / 10], sorted.back());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_stepping FOLDER [ROUNDS]\n");
        return 2;
    }
    InitQuorrelImageCore();
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const std::vector<std::filesystem::path> files = FolderFiles(folder);
    NullHost host;
    Viewer viewer(host);
    viewer.OnMainWindowCreated(16, 16, 3);
    std::filesystem::path first;
    for (const auto& f : files)
        if (viewer.OpenPicture(f) == 1) {
            first = f;
            break;
        }
    if (first.empty())
        return 1;
    size_t pictures = 0;
    Figures twice, once, ahead;
    for (int round = 0; round < rounds; ++round) {
        // Twice: the old way, a probe of each candidate and then the open of the one found.
        viewer.state().prefetch = false;
        viewer.OpenPicture(first);
        pictures = 0;
        do {
            const auto start = std::chrono::steady_clock::now();
            const std::filesystem::path current = viewer.state().fullPath;
            const std::optional<std::filesystem::path> next =
                NextInFolder(FolderFiles(folder), current, 1, [](const std::filesystem::path& name) {
                    OpenedPicture probe;
                    std::filesystem::path fullPath;
                    const UnpackedDataCapture quiet(nullptr);
                    return OpenPictureFile(name, fullPath, probe, kMaxDisplayPixels).status == OpenStatus::Ok;
                });
            if (next)
                viewer.OpenPicture(*next);
            twice.ms.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            ++pictures;
        } while (viewer.state().fullPath != first);

        viewer.OpenPicture(first);
        do {
            const auto start = std::chrono::steady_clock::now();
            viewer.ExecuteCommand(kCmdNextInFolder);
            once.ms.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        } while (viewer.state().fullPath != first);

        // Ahead: the user looks at each picture long enough for the read-ahead to end.
        viewer.state().prefetch = true;
        viewer.OpenPicture(first);
        do {
            viewer.WaitForPrefetch();
            const auto start = std::chrono::steady_clock::now();
            viewer.ExecuteCommand(kCmdNextInFolder);
            ahead.ms.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        } while (viewer.state().fullPath != first);
    }
    std::printf("%zu files, %zu pictures\n", files.size(), pictures);
    twice.Print("twice");
    once.Print("once");
    ahead.Print("ahead");
    return 0;
}
