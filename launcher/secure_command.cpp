// launcher/secure_command.cpp — kav secure and kav restore, over kavbatch's secure and
// restore.
#include "launcher/secure_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "launcher/batch_answers.h"
#include "launcher/batch_command.h"
#include "launcher/password_input.h"
#include "pc/dos/drive_mounts.h"

namespace kav::launcher {

namespace {

// The files of a folder target that the command works on: for secure the pictures Image
// Security secures, for restore the secured files.
std::vector<std::string> candidates(bool restoring) {
    std::vector<std::string> names;
    for (const std::string& name : picturesInCurrentDirectory()) {
        std::string extension = pictureExtension(name);
        if (restoring ? extension == "sec" : extension != "sec" && extension != "eps")
            names.push_back(name);
    }
    return names;
}

// The file written beside a target's file: its host path on a host folder, else its DOS
// path.
std::string writtenName(const BatchTarget& target, std::string dosName) {
    for (char& c : dosName) // DOS names are upper case; the program builds them from the list
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string path = dosPathOf(target, dosName), host;
    if (target.kind == TargetKind::DosPath || !pc::dos::hostPath(path.c_str(), host))
        return path;
    // Beside the file, or in the folder, as the command line named it.
    std::filesystem::path folder = target.kind == TargetKind::HostFile
                                       ? std::filesystem::path(target.argument).parent_path()
                                       : std::filesystem::path(target.argument);
    return (folder / std::filesystem::path(host).filename()).string();
}

// Runs kavbatch on one file; 0 when the new file is in place.
int secureOne(const LauncherOptions& options, BatchSession& session, const BatchTarget& target,
              const std::string& dosName, const Secret& password) {
    bool restoring = options.command == Command::Restore;
    std::string name = displayNameOf(target, dosName);
    std::string input(password.data(), password.size());
    BatchReport report = runBatchProgram(session,
                                         std::string(restoring ? " restore " : " secure ") +
                                             (options.force ? "/force " : "") + dosName,
                                         input);
    explicit_bzero(input.data(), input.size());
    ReportLine result = report.first("result");
    std::string outcome = result.size() >= 2 ? result[1] : "";
    if (outcome == "written" && result.size() >= 3) {
        std::cout << name << ": " << (restoring ? "restored as " : "secured as ")
                  << writtenName(target, result[2]) << "\n";
        return 0;
    }
    std::string why;
    if (outcome.empty())
        why = "kavbatch " + describeResult(report.run);
    else if (outcome == "wrong-password")
        why = "wrong password (Invalid!)";
    else if (outcome == "not-securable" && !restoring && pictureExtension(dosName) == "sec")
        why = "a secured file already (kav restore gives its picture back)";
    else if (outcome == "not-securable")
        why = refusalMessage(report, restoring ? "not a secured file (.sec)"
                                               : "not a picture that Image Security secures "
                                                 "(GIF, JPEG, JIF, PCX, PCC, TIFF)");
    else
        why = refusalMessage(report,
                             outcome == "failed" ? "the new file was not completed" : "refused");
    std::cerr << "kav: " << name << ": " << why << "; nothing was written\n";
    return 1;
}

} // namespace

int runSecurity(const LauncherOptions& options, BatchSession& session,
                std::vector<BatchTarget>& targets) {
    bool restoring = options.command == Command::Restore;
    Secret password;
    std::string error;
    if (!readPassword(restoring ? PasswordUse::Restore : PasswordUse::Secure, options.passwordFile,
                      password, error)) {
        std::cerr << "kav: " << error << "; nothing was written\n";
        return 2;
    }
    int exitCode = 0;
    for (BatchTarget& target : targets) {
        if (!enterBatchTarget(options, target, error)) {
            std::cerr << "kav: " << error << "\n";
            exitCode = std::max(exitCode, 2);
            continue;
        }
        std::vector<std::string> names;
        if (target.dosName.empty())
            names = candidates(restoring);
        else
            names.push_back(target.dosName);
        for (const std::string& dosName : names)
            if (secureOne(options, session, target, dosName, password) != 0)
                exitCode = std::max(exitCode, 1);
    }
    std::cout.flush();
    return exitCode;
}

} // namespace kav::launcher
