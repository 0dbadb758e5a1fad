// The file dialogs' filter lists. The Open dialog's rows come from the class
// table: "All supported formats", one row per format family (the classes'
// openFamily texts), and "All files (*.*)".
#pragma once

#include <string>
#include <vector>

// One pair of a file dialog's filter list.
struct FileFilter {
    std::string text;
    std::string patterns;  // "*.pi1;*.pi2"
};
// The Open dialog's list: "All supported formats" with AllSupportedPatterns(),
// the family rows sorted by text (ignoring ASCII case; disk images and
// archives are one of them), and "All files (*.*)".
// A family row lists the patterns of its classes, sorted and without repeats.
std::vector<FileFilter> OpenFileFilters();
std::vector<FileFilter> SaveFileFilters();
std::vector<FileFilter> AllFilesFilters();
// Save animation's list: animated PNG, GIF, all files.
std::vector<FileFilter> AnimationSaveFilters();
// The file patterns of every class in the class table and of the disk images
// and archives, sorted and without repeats, less the Save dialog's "*.png":
// the PNG class only writes.
std::string AllSupportedPatterns();
