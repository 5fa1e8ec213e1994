// cvlpack: assembles installers from a launcher stub and a JSON description,
// and inspects or unpacks the result.
#include "Files.h"
#include "Pack.h"
#include "cvl/Version.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

// Prints the message to stderr with the cvlpack error prefix and returns 1, so every caller can
// return its result from main directly.
int failWith(const std::string& message) {
    std::fprintf(stderr, "cvlpack: error: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Assembles installers: launcher stub + JSON description + payload files."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("cvlpack ") + CVL_VERSION_TEXT);

    // The options are parsed into separate local strings and copied into `build` only when the
    // build subcommand runs.
    cvlpack::BuildOptions build;
    std::string stub, description, out, baseDir;
    auto* buildCmd = app.add_subcommand("build", "Write an installer: stub, overlay, padding.");
    buildCmd->add_option("--stub", stub, "Stripped launcher stub (for example dist/setup.exe)")->required();
    buildCmd->add_option("--config", description, "Installer description (JSON)")->required();
    buildCmd->add_option("--out", out, "Installer to write")->required();
    buildCmd->add_option("--base-dir", baseDir,
                         "Directory that relative file names are resolved against "
                         "(default: the description's directory)");
    std::string jreArchive;
    // Stays empty when --jre-digest is absent, and is passed to buildInstaller alongside
    // BuildOptions rather than inside it.
    buildCmd->add_option("--jre-digest", jreArchive,
                         "Runtime archive the installer downloads: its SHA-256 becomes jreDownloadSha256");

    std::string inspectFile;
    bool asJson = false;
    auto* inspectCmd = app.add_subcommand("inspect", "Show the overlay of an installer; nonzero exit if damaged.");
    inspectCmd->add_option("FILE", inspectFile, "Installer")->required();
    // Chooses inspectionJson instead of inspectionText for the report.
    inspectCmd->add_flag("--json", asJson, "Print the result as JSON");

    std::string extractFile, extractDir;
    auto* extractCmd = app.add_subcommand("extract", "Write the unscrambled payload files into a directory.");
    extractCmd->add_option("FILE", extractFile, "Installer")->required();
    extractCmd->add_option("DIR", extractDir, "Target directory")->required();

    // On --help, --version or a parse error, this returns from main with CLI11's exit code before
    // any subcommand runs.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    if (*buildCmd) {
        build.stub = stub;
        build.description = description;
        build.out = out;
        build.baseDir = baseDir;
        cvlpack::BuildReport report;
        // A failed build writes nothing and reports only its error.
        if (!cvlpack::buildInstaller(build, report, error, jreArchive)) return failWith(error);
        // Warnings go to stderr and the defaults line to stdout, both only after a successful
        // build; the exit status is 0 even when there are warnings.
        for (const auto& w : report.warnings) std::fprintf(stderr, "cvlpack: warning: %s\n", w.c_str());
        if (!report.defaults.empty()) std::printf("cvlpack: %s\n", report.defaults.c_str());
        return 0;
    }
    if (*inspectCmd) {
        cvlpack::InputFile file;
        if (!file.open(inspectFile, error)) return failWith(error);
        cvlpack::FileSource source(file);
        const cvlpack::Inspection result = cvlpack::inspect(source);
        const std::string report = asJson ? cvlpack::inspectionJson(result, inspectFile)
                                          : cvlpack::inspectionText(result, inspectFile);
        // The report is printed and flushed even for a damaged installer, before the error reaches
        // stderr; only the exit status then tells success from failure.
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
        return result.ok() ? 0 : failWith(inspectFile + ": " + result.error);
    }
    // require_subcommand(1) ensures exactly one subcommand was given, so reaching this point means
    // extract was chosen.
    cvlpack::InputFile file;
    if (!file.open(extractFile, error)) return failWith(error);
    cvlpack::FileSource source(file);
    // extractPayloads reports its failure through `error`, which failWith prints before returning
    // 1.
    return cvlpack::extractPayloads(source, extractDir, error) ? 0 : failWith(error);
}
