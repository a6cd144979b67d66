// A build step: turns the committed models (resources/models) into the forms the engine
// library embeds, so that the work is done once, when the program is built, and not at every
// start of the engine.
//
//   karvo_prepare_models MODEL_DIR OUTPUT_DIR
//
// Writes to OUTPUT_DIR:
// - det.onnx, rec.onnx: the models with their activations folded (ModelFolding.h; the affine
//   steps after a hard swish made convolutions in rec.onnx only); cls.onnx as
//   it is (folded, its scores would change in their last digits for a few percent of a
//   page's time). These portable forms are read on any machine.
// - det.ort, cls.ort, rec.ort: the graphs ONNX Runtime makes of the portable forms with the
//   engine's own session options, in the runtime's format (ModelForm::Prepared). Creating a
//   session from ONNX bytes spends most of its time parsing the model, copying its weights and
//   optimising the graph; from these it does none of that.
// - prepared-for.txt: the runtime and processor the .ort files were made for
//   (RuntimeSignature.h); elsewhere the engine reads the portable forms.
#include "ModelFolding.h"
#include "ModelSession.h"
#include "RuntimeSignature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void prepare(const std::string &modelDir, const std::string &outDir, const char *name, bool fold,
             bool depthwiseAffine = false)
{
    const std::string source = readFile(modelDir + "/" + name + ".onnx");
    std::string portable;
    if (fold) {
        FoldCounts counts;
        portable = foldModelActivations(source.data(), source.size(), &counts, depthwiseAffine);
        // Nothing folded would leave the engine a good deal slower without failing anything:
        // the build says so rather than passing over it.
        if (portable.empty())
            throw std::runtime_error(std::string("nothing to fold in ") + name + ".onnx");
        std::printf("%s: folded %d hard swish, %d affine steps after and %d before convolutions, %d made "
                    "depthwise convolutions\n",
                    name, counts.hardSwish, counts.affineAfterConv, counts.affineBeforeConv, counts.affineAsConv);
    } else {
        portable = source;
    }
    writeFile(outDir + "/" + name + ".onnx", portable);

    // The thread count changes how a session runs, not the graph it makes.
    ModelSession session(name);
    session.setThreadCount(1);
    session.saveOptimized(portable.data(), portable.size(), outDir + "/" + name + ".ort");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODEL_DIR OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        prepare(argv[1], argv[2], "det", true);
        prepare(argv[1], argv[2], "cls", false);
        // Detection keeps its affine steps as they are (ModelFolding.h).
        prepare(argv[1], argv[2], "rec", true, true);
        writeFile(std::string(argv[2]) + "/prepared-for.txt", runtimeSignature());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
