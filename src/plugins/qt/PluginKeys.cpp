// Writes the Qt plugin's metadata from the class records: the extensions it
// is asked about (its keys) and the MIME types it reads. Run by the build;
// usage: quorrel-qt-plugin-keys FILE.json
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "plugins/PluginPicture.h"

int main(int argc, char** argv)
{
    if (argc != 2 || !quorrel_plugin::StartCore()) {
        std::fprintf(stderr, "usage: quorrel-qt-plugin-keys FILE.json\n");
        return 2;
    }
    std::set<std::string> keys, types;
    for (const quorrel_plugin::PluginFormat& f : quorrel_plugin::PluginFormats()) {
        keys.insert(f.extensions.begin(), f.extensions.end());
        types.insert(f.mimeType);
    }
    const auto list = [](const std::set<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "\"" : ", \"") + item + "\"";
        return text;
    };
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "{\n  \"Keys\": [" << list(keys) << "],\n  \"MimeTypes\": [" << list(types) << "]\n}\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "quorrel-qt-plugin-keys: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
