/*
 * Rewrites an ONNX model's graph so that a few small patterns of activation and scaling nodes
 * become fewer nodes, and returns the new serialized model, or an empty string when nothing
 * changed or the input could not be read. A minimal protocol-buffer reader splits bytes into Field
 * records that view the input, and writers encode fields back. Nodes are decoded into Node values,
 * and the fields that are not read travel along as raw bytes. GraphFolder indexes which node
 * writes each value and how many read it, then runs its rewriting passes: each pass marks nodes
 * removed and queues replacements, and a commit after each pass applies them and reindexes.
 * foldModelActivations splices the rewritten node list back into the model, with every other field
 * copied through.
 */
#include "ModelFolding.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

// The ONNX model is a protocol buffer; only the few messages the folding touches are read
// (ModelProto, GraphProto, NodeProto, AttributeProto, TensorProto), and every field they do not
// know is written back as it came.
namespace {

// Field numbers of the ONNX messages read here.
namespace onnx_field {
// The tag of each field joins its number and wire type: the graph, ModelProto field 7, is
// length-delimited, so its tag is 7 << 3 | 2 = 58.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphNode = 1;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kNodeInput = 1;
constexpr uint32_t kNodeOutput = 2;
constexpr uint32_t kNodeName = 3;
constexpr uint32_t kNodeOpType = 4;
constexpr uint32_t kNodeAttribute = 5;
constexpr uint32_t kNodeDomain = 7;
constexpr uint32_t kAttrName = 1;
constexpr uint32_t kAttrFloat = 2;
constexpr uint32_t kAttrInt = 3;
constexpr uint32_t kAttrString = 4;
constexpr uint32_t kAttrTensor = 5;
constexpr uint32_t kAttrInts = 8;
constexpr uint32_t kAttrType = 20;
constexpr uint32_t kTensorDims = 1;
constexpr uint32_t kTensorDataType = 2;
constexpr uint32_t kTensorFloatData = 4;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kTensorRawData = 9;
constexpr uint32_t kTensorDataLocation = 14;
}  // namespace onnx_field

// Values of AttributeProto's type field, written after each value the builders below produce, and
// TensorProto's data type for 32-bit floats, the only one readFloatTensor accepts.
constexpr uint64_t kAttrTypeFloat = 1;
constexpr uint64_t kAttrTypeInt = 2;
constexpr uint64_t kAttrTypeTensor = 4;
constexpr uint64_t kAttrTypeInts = 7;
constexpr uint64_t kTensorFloat = 1;

// The wire types ONNX uses. Any other type, such as the group markers 3 and 4, makes parseFields
// fail.
enum Wire : uint8_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

// One decoded field. bytes views the buffer it was parsed from, so a Field is only valid while
// that buffer lives, which is why Node copies the strings it keeps.
struct Field {
    uint32_t number = 0;
    uint8_t wire = 0;
    uint64_t value = 0;      // varint and fixed values
    std::string_view bytes;  // length-delimited contents
};

// Reads a base-128 varint, low seven bits first, consuming bytes from the front of in: 0x96 0x01
// gives 0x16 | 1 << 7 = 150. Fails on truncated input, or when the tenth byte still has its
// continuation bit set.
bool readVarint(std::string_view &in, uint64_t &v)
{
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty())
            return false;
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        v |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Splits a message into its fields in order, appending to out. Fails on field number zero, an
// unknown wire type or a length running past the end; out may then already hold the fields read
// before the bad one.
bool parseFields(std::string_view in, std::vector<Field> &out)
{
    while (!in.empty()) {
        uint64_t tag = 0;
        if (!readVarint(in, tag))
            return false;
        Field f;
        // The field number sits above the three wire-type bits: tag 58 gives field 7, wire 2.
        f.number = static_cast<uint32_t>(tag >> 3);
        f.wire = static_cast<uint8_t>(tag & 7);
        if (f.number == 0)
            return false;
        switch (f.wire) {
        case kVarint:
            if (!readVarint(in, f.value))
                return false;
            break;
        case kFixed64:
        case kFixed32: {
            const size_t n = f.wire == kFixed64 ? 8 : 4;
            if (in.size() < n)
                return false;
            // The n bytes are copied unchanged into value, which starts at zero, and writeField
            // copies the same n bytes back out.
            std::memcpy(&f.value, in.data(), n);
            in.remove_prefix(n);
            break;
        }
        case kBytes: {
            uint64_t n = 0;
            if (!readVarint(in, n) || n > in.size())
                return false;
            // The contents stay a view into in, not a copy.
            f.bytes = in.substr(0, static_cast<size_t>(n));
            in.remove_prefix(static_cast<size_t>(n));
            break;
        }
        default:  // groups: not in ONNX
            return false;
        }
        out.push_back(f);
    }
    return true;
}

// Writes seven bits per byte, with the high bit marking that more follow: 150 becomes 0x96 0x01. A
// negative int64 cast to uint64 takes ten bytes.
void writeVarint(std::string &out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void writeTag(std::string &out, uint32_t number, uint8_t wire)
{
    writeVarint(out, (static_cast<uint64_t>(number) << 3) | wire);
}

// A length-delimited field: the tag, the byte count, then the bytes themselves.
void writeBytes(std::string &out, uint32_t number, std::string_view bytes)
{
    writeTag(out, number, kBytes);
    writeVarint(out, bytes.size());
    out.append(bytes.data(), bytes.size());
}

// Encodes a parsed field again with its own number and wire type. A varint comes out in its
// shortest form with the same value. The default branch covers kBytes, the only other type
// parseFields keeps.
void writeField(std::string &out, const Field &f)
{
    switch (f.wire) {
    case kVarint:
        writeTag(out, f.number, kVarint);
        writeVarint(out, f.value);
        break;
    case kFixed64:
    case kFixed32: {
        writeTag(out, f.number, f.wire);
        char raw[8];
        std::memcpy(raw, &f.value, sizeof raw);
        out.append(raw, f.wire == kFixed64 ? 8 : 4);
        break;
    }
    default:
        writeBytes(out, f.number, f.bytes);
    }
}

// Takes the low 32 bits as a float's bit pattern: 0x40C00000 gives 6.0.
float asFloat(uint64_t fixed32)
{
    const auto bits = static_cast<uint32_t>(fixed32);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Repeated integers, packed or one field each.
bool readInts(const Field &f, std::vector<int64_t> &out)
{
    // Appends rather than replacing, so every dims or ints field of a message adds to one list, in
    // order.
    if (f.wire == kVarint) {
        out.push_back(static_cast<int64_t>(f.value));
        return true;
    }
    if (f.wire != kBytes)
        return false;
    std::string_view in = f.bytes;
    while (!in.empty()) {
        uint64_t v = 0;
        if (!readVarint(in, v))
            return false;
        out.push_back(static_cast<int64_t>(v));
    }
    return true;
}

// The first field of the message with that number and wire type; false when there is none
// or the message can not be read.
bool findField(std::string_view message, uint32_t number, uint8_t wire, Field &found)
{
    // Parses the whole message on each call, so the first match in field order wins. An empty
    // message returns false before parsing, which is how an absent attribute (Node::attribute's
    // empty view) reads as missing.
    std::vector<Field> fields;
    if (message.empty() || !parseFields(message, fields))
        return false;
    for (const Field &f : fields) {
        if (f.number == number && f.wire == wire) {
            found = f;
            return true;
        }
    }
    return false;
}

// dims, and the values flat, in the order the tensor stores them.
struct FloatTensor {
    std::vector<int64_t> dims;
    std::vector<float> values;
};

// Reads a float TensorProto from raw_data or from float_data. Rejects another data type, external
// data, negative dims, a product of dims too large for the message, and a value count that does
// not match that product. With no dims the tensor is a scalar of one value.
bool readFloatTensor(std::string_view bytes, FloatTensor &t)
{
    std::vector<Field> fields;
    if (!parseFields(bytes, fields))
        return false;
    uint64_t type = 0;
    bool external = false;
    std::string_view raw;
    std::vector<float> listed;
    // A repeated data type or raw_data field overwrites the earlier one, while dims and float_data
    // accumulate.
    for (const Field &f : fields) {
        if (f.number == onnx_field::kTensorDims && !readInts(f, t.dims))
            return false;
        if (f.number == onnx_field::kTensorDataType && f.wire == kVarint)
            type = f.value;
        if (f.number == onnx_field::kTensorRawData && f.wire == kBytes)
            raw = f.bytes;
        if (f.number == onnx_field::kTensorDataLocation && f.wire == kVarint && f.value != 0)
            external = true;
        if (f.number == onnx_field::kTensorFloatData) {
            if (f.wire == kFixed32) {
                listed.push_back(asFloat(f.value));
            } else if (f.wire == kBytes && f.bytes.size() % 4 == 0) {
                for (size_t i = 0; i < f.bytes.size(); i += 4) {
                    float v;
                    std::memcpy(&v, f.bytes.data() + i, 4);
                    listed.push_back(v);
                }
            } else {
                return false;
            }
        }
    }
    if (type != kTensorFloat || external)
        return false;
    // Every value takes at least one byte of the message, which bounds the count before it
    // can overflow on made-up dimensions.
    size_t count = 1;
    // A 100-byte message with dims [1000, 1000] fails at once: count 1 > 100 / 1000 = 0. A zero
    // dim skips the check and makes count 0, so the tensor holds no values.
    for (int64_t d : t.dims) {
        if (d < 0)
            return false;
        const auto n = static_cast<uint64_t>(d);
        if (n != 0 && count > bytes.size() / n)
            return false;
        count *= static_cast<size_t>(n);
    }
    // raw_data wins when present, at 4 bytes per float: dims [2, 3] need 24 bytes. When raw is
    // empty and count is 0, an empty float_data passes.
    if (!raw.empty()) {
        if (raw.size() != count * 4)
            return false;
        t.values.resize(count);
        std::memcpy(t.values.data(), raw.data(), raw.size());
    } else {
        if (listed.size() != count)
            return false;
        t.values = std::move(listed);
    }
    return true;
}

// Builds a new TensorProto: unpacked dims, data type FLOAT, the given name, and the values as
// raw_data. Fields of any source tensor other than these are not carried over.
std::string writeFloatTensor(const std::string &name, const FloatTensor &t)
{
    std::string out;
    for (int64_t d : t.dims) {
        writeTag(out, onnx_field::kTensorDims, kVarint);
        writeVarint(out, static_cast<uint64_t>(d));
    }
    writeTag(out, onnx_field::kTensorDataType, kVarint);
    writeVarint(out, kTensorFloat);
    writeBytes(out, onnx_field::kTensorName, name);
    writeBytes(out, onnx_field::kTensorRawData,
               std::string_view(reinterpret_cast<const char *>(t.values.data()), t.values.size() * 4));
    return out;
}

// Empty when the attribute has no name field, so a nameless attribute never matches a lookup for a
// real name.
std::string attributeName(std::string_view attribute)
{
    Field name;
    return findField(attribute, onnx_field::kAttrName, kBytes, name) ? std::string(name.bytes) : std::string();
}

// Each builder writes name, value and type, in that order. They produce HardSigmoid's alpha and
// beta and the depthwise Conv's group and kernel_shape.
std::string floatAttribute(const std::string &name, float value)
{
    std::string out;
    writeBytes(out, onnx_field::kAttrName, name);
    writeTag(out, onnx_field::kAttrFloat, kFixed32);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char raw[4];
    std::memcpy(raw, &bits, 4);
    out.append(raw, 4);
    writeTag(out, onnx_field::kAttrType, kVarint);
    writeVarint(out, kAttrTypeFloat);
    return out;
}

std::string intAttribute(const std::string &name, int64_t value)
{
    std::string out;
    writeBytes(out, onnx_field::kAttrName, name);
    writeTag(out, onnx_field::kAttrInt, kVarint);
    writeVarint(out, static_cast<uint64_t>(value));
    writeTag(out, onnx_field::kAttrType, kVarint);
    writeVarint(out, kAttrTypeInt);
    return out;
}

// Writes one varint field per value rather than a packed list. readInts accepts both forms.
std::string intsAttribute(const std::string &name, const std::vector<int64_t> &values)
{
    std::string out;
    writeBytes(out, onnx_field::kAttrName, name);
    for (int64_t v : values) {
        writeTag(out, onnx_field::kAttrInts, kVarint);
        writeVarint(out, static_cast<uint64_t>(v));
    }
    writeTag(out, onnx_field::kAttrType, kVarint);
    writeVarint(out, kAttrTypeInts);
    return out;
}

std::string tensorAttribute(const std::string &name, const std::string &tensor)
{
    std::string out;
    writeBytes(out, onnx_field::kAttrName, name);
    writeBytes(out, onnx_field::kAttrTensor, tensor);
    writeTag(out, onnx_field::kAttrType, kVarint);
    writeVarint(out, kAttrTypeTensor);
    return out;
}

// A NodeProto split into the fields the folding reads and everything else, kept as encoded bytes.
// removed tells commit to drop the node.
struct Node {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string name;
    std::string opType;
    std::string domain;
    std::vector<std::string> attributes;  // AttributeProto bytes
    std::string otherFields;              // fields not read here, as they came
    bool removed = false;

    // The attribute's message, or an empty view.
    std::string_view attribute(const std::string &wanted) const
    {
        for (const std::string &a : attributes)
            if (attributeName(a) == wanted)
                return a;
        return std::string_view();
    }
};

// A field whose number is known but whose wire type is unexpected also goes to otherFields, so no
// field read here is lost.
bool readNode(std::string_view bytes, Node &node)
{
    std::vector<Field> fields;
    if (!parseFields(bytes, fields))
        return false;
    for (const Field &f : fields) {
        const bool text = f.wire == kBytes;
        if (f.number == onnx_field::kNodeInput && text)
            node.inputs.emplace_back(f.bytes);
        else if (f.number == onnx_field::kNodeOutput && text)
            node.outputs.emplace_back(f.bytes);
        else if (f.number == onnx_field::kNodeName && text)
            node.name = std::string(f.bytes);
        else if (f.number == onnx_field::kNodeOpType && text)
            node.opType = std::string(f.bytes);
        else if (f.number == onnx_field::kNodeDomain && text)
            node.domain = std::string(f.bytes);
        else if (f.number == onnx_field::kNodeAttribute && text)
            node.attributes.emplace_back(f.bytes);
        else
            writeField(node.otherFields, f);
    }
    return true;
}

// Writes in a fixed order: inputs, outputs, name, op_type, attributes, domain, then the other
// fields. Protobuf readers accept fields in any order, and each repeated field keeps its own
// order, which positional inputs need. Name and domain are left out when empty; op_type is always
// written.
std::string writeNode(const Node &node)
{
    std::string out;
    for (const std::string &s : node.inputs)
        writeBytes(out, onnx_field::kNodeInput, s);
    for (const std::string &s : node.outputs)
        writeBytes(out, onnx_field::kNodeOutput, s);
    if (!node.name.empty())
        writeBytes(out, onnx_field::kNodeName, node.name);
    writeBytes(out, onnx_field::kNodeOpType, node.opType);
    for (const std::string &a : node.attributes)
        writeBytes(out, onnx_field::kNodeAttribute, a);
    if (!node.domain.empty())
        writeBytes(out, onnx_field::kNodeDomain, node.domain);
    out += node.otherFields;
    return out;
}

// An attribute's float, integer or integer list; false when it is not there as such.
bool readAttribute(std::string_view attribute, float &f)
{
    Field x;
    if (!findField(attribute, onnx_field::kAttrFloat, kFixed32, x))
        return false;
    f = asFloat(x.value);
    return true;
}

// An empty attribute is missing, but one with no ints field reads as present with nothing
// appended, which pointwiseUnpadded then takes as no padding.
bool readAttribute(std::string_view attribute, std::vector<int64_t> &ints)
{
    std::vector<Field> fields;
    if (attribute.empty() || !parseFields(attribute, fields))
        return false;
    for (const Field &x : fields)
        if (x.number == onnx_field::kAttrInts && !readInts(x, ints))
            return false;
    return true;
}

bool readAttribute(std::string_view attribute, int64_t &i)
{
    Field x;
    if (!findField(attribute, onnx_field::kAttrInt, kVarint, x))
        return false;
    i = static_cast<int64_t>(x.value);
    return true;
}

bool readAttribute(std::string_view attribute, std::string &s)
{
    Field x;
    if (!findField(attribute, onnx_field::kAttrString, kBytes, x))
        return false;
    s = std::string(x.bytes);
    return true;
}

// Works on nodes_ in graph order. Passes only mark nodes removed and queue new ones in added_ and
// before_, so references into nodes_ held during a pass stay valid until commit.
class GraphFolder {
public:
    // names_ gathers every value name a node reads or writes, so freshName never reuses one.
    explicit GraphFolder(std::vector<Node> nodes, std::set<std::string> graphOutputs)
        : nodes_(std::move(nodes)), graphOutputs_(std::move(graphOutputs))
    {
        for (const Node &n : nodes_) {
            names_.insert(n.inputs.begin(), n.inputs.end());
            names_.insert(n.outputs.begin(), n.outputs.end());
        }
    }

    // Commits after each pass so the next pass sees the rewritten graph. The depthwise pass looks
    // for HardSigmoid and Mul pairs such as those the hard swish pass makes, and weights that were
    // replaced are only dropped at the end. Within a pass the maps are not refreshed, so a node
    // removed there is skipped by producerOf and soleUser but still counted in users_.
    FoldCounts fold(bool depthwiseAffine)
    {
        FoldCounts counts;
        index();
        for (size_t i = 0; i < nodes_.size(); ++i)
            counts.hardSwish += foldHardSwish(i) ? 1 : 0;
        commit();
        for (size_t i = 0; i < nodes_.size(); ++i)
            counts.affineAfterConv += foldAffineAfterConv(i) ? 1 : 0;
        commit();
        for (size_t i = 0; i < nodes_.size(); ++i)
            counts.affineBeforeConv += foldAffineBeforeConv(i) ? 1 : 0;
        commit();
        for (size_t i = 0; i < nodes_.size() && depthwiseAffine; ++i)
            counts.affineAsConv += affineAsDepthwiseConv(i) ? 1 : 0;
        commit();
        dropUnusedConstants();
        return counts;
    }

    const std::vector<Node> &nodes() const { return nodes_; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // producer_ maps each value to the live node that writes it. users_ counts reads by live nodes
    // plus one per graph output, so a value the graph exposes is never the sole input of one node
    // and is never folded away. Empty input names, omitted optional inputs, are not counted.
    void index()
    {
        producer_.clear();
        users_.clear();
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].removed)
                continue;
            for (const std::string &o : nodes_[i].outputs)
                producer_[o] = i;
            for (const std::string &in : nodes_[i].inputs)
                if (!in.empty())
                    ++users_[in];
        }
        for (const std::string &o : graphOutputs_)
            ++users_[o];
    }

    // Removed nodes go, new ones take their places; the maps follow.
    void commit()
    {
        std::vector<Node> next;
        next.reserve(nodes_.size() + added_.size());
        // Constants first: they read nothing, and every node after them may read them.
        for (Node &n : added_)
            if (n.opType == "Constant")
                next.push_back(std::move(n));
        for (size_t i = 0; i < nodes_.size(); ++i) {
            for (Node &n : before_[i])
                next.push_back(std::move(n));
            if (!nodes_[i].removed)
                next.push_back(std::move(nodes_[i]));
        }
        nodes_ = std::move(next);
        added_.clear();
        before_.clear();
        index();
    }

    // The node giving the value, when it is of that type and gives that value alone.
    size_t producerOf(const std::string &name, const char *opType) const
    {
        const auto it = producer_.find(name);
        if (it == producer_.end())
            return kNone;
        const Node &n = nodes_[it->second];
        if (n.removed || n.opType != opType || !n.domain.empty() || n.outputs.size() != 1)
            return kNone;
        return it->second;
    }

    // The one node reading the value, when there is exactly one, it is of that type and it
    // gives one value.
    size_t soleUser(const std::string &name, const char *opType) const
    {
        const auto count = users_.find(name);
        if (count == users_.end() || count->second != 1)
            return kNone;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const Node &n = nodes_[i];
            if (n.removed)
                continue;
            for (const std::string &in : n.inputs)
                if (in == name)
                    return n.opType == opType && n.domain.empty() && n.outputs.size() == 1 ? i : kNone;
        }
        return kNone;
    }

    bool used(const std::string &name, int times) const
    {
        const auto it = users_.find(name);
        return it != users_.end() && it->second == times;
    }

    // Only Constant nodes are found: producer_ holds node outputs alone, so a value supplied any
    // other way reads as not constant.
    bool constant(const std::string &name, FloatTensor &t) const
    {
        const size_t p = producerOf(name, "Constant");
        if (p == kNone)
            return false;
        Field tensor;
        return findField(nodes_[p].attribute("value"), onnx_field::kAttrTensor, kBytes, tensor) &&
               readFloatTensor(tensor.bytes, t);
    }

    // One value, whatever the dims: [] and [1, 1] both qualify.
    bool scalar(const std::string &name, float &v) const
    {
        FloatTensor t;
        if (!constant(name, t) || t.values.size() != 1)
            return false;
        v = t.values[0];
        return true;
    }

    // Of a two-input node with one scalar constant: the other input and the scalar.
    bool withScalar(const Node &n, std::string &other, float &v) const
    {
        if (n.inputs.size() != 2)
            return false;
        float a = 0, b = 0;
        const bool first = scalar(n.inputs[0], a);
        const bool second = scalar(n.inputs[1], b);
        if (first == second)
            return false;
        other = first ? n.inputs[1] : n.inputs[0];
        v = first ? a : b;
        return true;
    }

    // Tries base, then base_1, base_2 and so on until a name is unused, and registers the result.
    std::string freshName(const std::string &base)
    {
        std::string name = base;
        for (int k = 1; names_.count(name); ++k)
            name = base + "_" + std::to_string(k);
        names_.insert(name);
        return name;
    }

    // Queued in added_ rather than nodes_, which keeps references into nodes_ valid. The tensor
    // inside is named after the constant's output.
    std::string addConstant(const std::string &base, const FloatTensor &t)
    {
        Node c;
        c.outputs.push_back(freshName(base));
        c.opType = "Constant";
        c.attributes.push_back(tensorAttribute("value", writeFloatTensor(c.outputs[0], t)));
        added_.push_back(std::move(c));
        return added_.back().outputs[0];
    }

    // Add(x, 3) -> Clip(0, 6) -> Mul(x, .) -> Div(., 6)  =>  HardSigmoid(x) -> Mul(x, .)
    bool foldHardSwish(size_t d)
    {
        Node &div = nodes_[d];
        float six = 0;
        if (div.opType != "Div" || !div.domain.empty() || div.inputs.size() != 2 || div.outputs.size() != 1 ||
            !scalar(div.inputs[1], six) || six != 6.0f)
            return false;
        const size_t m = producerOf(div.inputs[0], "Mul");
        if (m == kNone || nodes_[m].inputs.size() != 2 || !used(nodes_[m].outputs[0], 1))
            return false;
        // x may stand on either side of the Mul.
        for (int side = 0; side < 2; ++side) {
            const std::string &x = nodes_[m].inputs[side];
            const size_t c = producerOf(nodes_[m].inputs[1 - side], "Clip");
            if (c == kNone || !clipsToSix(nodes_[c]) || !used(nodes_[c].outputs[0], 1))
                continue;
            const size_t a = producerOf(nodes_[c].inputs[0], "Add");
            std::string addInput;
            float three = 0;
            if (a == kNone || !withScalar(nodes_[a], addInput, three) || three != 3.0f || addInput != x ||
                !used(nodes_[a].outputs[0], 1))
                continue;
            Node hardSigmoid;
            hardSigmoid.inputs.push_back(x);
            hardSigmoid.outputs.push_back(freshName(div.outputs[0] + "_hardsigmoid"));
            hardSigmoid.opType = "HardSigmoid";
            hardSigmoid.attributes.push_back(floatAttribute("alpha", 1.0f / 6.0f));
            hardSigmoid.attributes.push_back(floatAttribute("beta", 0.5f));
            Node product;
            product.inputs = {x, hardSigmoid.outputs[0]};
            product.outputs = div.outputs;
            product.name = div.name;
            product.opType = "Mul";
            // All four nodes go, and both new nodes are queued at the Div's slot, which comes
            // after x's producer.
            nodes_[a].removed = nodes_[c].removed = nodes_[m].removed = div.removed = true;
            before_[d].push_back(std::move(hardSigmoid));
            before_[d].push_back(std::move(product));
            return true;
        }
        return false;
    }

    // Takes min and max as attributes (one input) or as scalar constant inputs (three inputs). A
    // Clip with only one bound, or bounds other than 0 and 6, does not match.
    bool clipsToSix(const Node &clip) const
    {
        float lo = 0, hi = 0;
        if (clip.inputs.size() == 1)
            return readAttribute(clip.attribute("min"), lo) && readAttribute(clip.attribute("max"), hi) && lo == 0.0f &&
                   hi == 6.0f;
        return clip.inputs.size() == 3 && scalar(clip.inputs[1], lo) && scalar(clip.inputs[2], hi) && lo == 0.0f &&
               hi == 6.0f;
    }

    // The weights [out, in, kh, kw] and the bias (zeros where the convolution has none).
    bool convolution(const Node &conv, FloatTensor &w, FloatTensor &b) const
    {
        if (conv.inputs.size() < 2 || conv.inputs.size() > 3 || conv.outputs.size() != 1 ||
            !constant(conv.inputs[1], w) || w.dims.size() != 4 || w.dims[0] <= 0)
            return false;
        const auto outChannels = static_cast<size_t>(w.dims[0]);
        if (conv.inputs.size() == 3)
            return constant(conv.inputs[2], b) && b.values.size() == outChannels;
        b.dims = {w.dims[0]};
        b.values.assign(outChannels, 0.0f);
        return true;
    }

    // New constants are named after the convolution's output. The old weight and bias constants
    // stay until dropUnusedConstants removes them, if nothing else reads them.
    void setWeights(Node &conv, const FloatTensor &w, const FloatTensor &b)
    {
        conv.inputs[1] = addConstant(conv.outputs[0] + "_w", w);
        const std::string bias = addConstant(conv.outputs[0] + "_b", b);
        if (conv.inputs.size() == 3)
            conv.inputs[2] = bias;
        else
            conv.inputs.push_back(bias);
    }

    // Conv -> Mul(., s) -> Add(., b)  =>  Conv with weights w s and bias bias s + b
    bool foldAffineAfterConv(size_t i)
    {
        Node &conv = nodes_[i];
        FloatTensor w, b;
        if (conv.opType != "Conv" || !conv.domain.empty() || !convolution(conv, w, b))
            return false;
        const size_t m = soleUser(conv.outputs[0], "Mul");
        std::string x;
        float s = 0;
        if (m == kNone || !withScalar(nodes_[m], x, s) || x != conv.outputs[0])
            return false;
        const size_t a = soleUser(nodes_[m].outputs[0], "Add");
        float offset = 0;
        if (a == kNone || !withScalar(nodes_[a], x, offset) || x != nodes_[m].outputs[0])
            return false;
        for (float &v : w.values)
            v *= s;
        for (float &v : b.values)
            v = v * s + offset;
        // Renamed before setWeights, so the new constants are named after the Add's output, and
        // the Add's readers now read the convolution.
        conv.outputs[0] = nodes_[a].outputs[0];
        setWeights(conv, w, b);
        nodes_[m].removed = nodes_[a].removed = true;
        return true;
    }

    // Mul(x, s) whose sole user is Add(., b), both by scalars: the Add's node, with x, s and b;
    // kNone when node m starts no such pair
    size_t scalarAffine(size_t m, std::string &x, float &s, float &offset)
    {
        const Node &mul = nodes_[m];
        if (mul.opType != "Mul" || !mul.domain.empty() || mul.outputs.size() != 1 || !withScalar(mul, x, s))
            return kNone;
        const size_t a = soleUser(mul.outputs[0], "Add");
        std::string y;
        if (a == kNone || !withScalar(nodes_[a], y, offset) || y != mul.outputs[0])
            return kNone;
        return a;
    }

    // Mul(x, s) -> Add(., b) -> Conv 1 x 1 without padding  =>  Conv(x) with weights w s and
    // bias bias + b times the sum of each output's weights
    bool foldAffineBeforeConv(size_t m)
    {
        Node &mul = nodes_[m];
        std::string x;
        float s = 0;
        float offset = 0;
        const size_t a = scalarAffine(m, x, s, offset);
        if (a == kNone)
            return false;
        const size_t c = soleUser(nodes_[a].outputs[0], "Conv");
        if (c == kNone)
            return false;
        Node &conv = nodes_[c];
        FloatTensor w, b;
        // The Add's output must be the data input, not the weights or the bias.
        if (conv.inputs[0] != nodes_[a].outputs[0] || !convolution(conv, w, b) || !pointwiseUnpadded(conv, w))
            return false;
        // Values per output channel: dims [8, 4, 1, 1] give 32 / 8 = 4.
        const size_t perOutput = w.values.size() / static_cast<size_t>(w.dims[0]);
        // The bias term uses the unscaled weights, so it has to be computed before the weights are
        // multiplied by s below. The sum is taken in double.
        for (size_t o = 0; o < b.values.size(); ++o) {
            double sum = 0;
            for (size_t k = 0; k < perOutput; ++k)
                sum += w.values[o * perOutput + k];
            b.values[o] += offset * static_cast<float>(sum);
        }
        for (float &v : w.values)
            v *= s;
        // The Conv now reads x directly and keeps its slot, which already comes after x's
        // producer.
        conv.inputs[0] = x;
        setWeights(conv, w, b);
        mul.removed = nodes_[a].removed = true;
        return true;
    }

    // Mul(h, s) -> Add(., b) after a hard swish h = x * HardSigmoid(x) of a convolution's output
    // x  =>  a depthwise 1 x 1 Conv(h) with weight s and bias b in each of x's channels
    bool affineAsDepthwiseConv(size_t m)
    {
        Node &mul = nodes_[m];
        std::string h;
        float s = 0;
        float offset = 0;
        const size_t a = scalarAffine(m, h, s, offset);
        if (a == kNone)
            return false;
        const int64_t channels = hardSwishChannels(h);
        if (channels <= 0)
            return false;
        FloatTensor w, b;
        w.dims = {channels, 1, 1, 1};
        w.values.assign(static_cast<size_t>(channels), s);
        b.dims = {channels};
        b.values.assign(static_cast<size_t>(channels), offset);
        Node conv;
        conv.inputs = {h, addConstant(nodes_[a].outputs[0] + "_w", w), addConstant(nodes_[a].outputs[0] + "_b", b)};
        conv.outputs = nodes_[a].outputs;
        conv.name = nodes_[a].name;
        conv.opType = "Conv";
        conv.attributes.push_back(intAttribute("group", channels));
        conv.attributes.push_back(intsAttribute("kernel_shape", {1, 1}));
        mul.removed = nodes_[a].removed = true;
        // The new Conv takes the Add's output and name and goes in at the Add's slot.
        before_[a].push_back(std::move(conv));
        return true;
    }

    // The channels of a value that is the folded hard swish x * HardSigmoid(x) of a 2-D
    // convolution's output x; 0 for any other value.
    int64_t hardSwishChannels(const std::string &name) const
    {
        const size_t p = producerOf(name, "Mul");
        if (p == kNone || nodes_[p].inputs.size() != 2)
            return 0;
        for (int side = 0; side < 2; ++side) {
            const std::string &x = nodes_[p].inputs[side];
            const size_t hs = producerOf(nodes_[p].inputs[1 - side], "HardSigmoid");
            if (hs == kNone || nodes_[hs].inputs.size() != 1 || nodes_[hs].inputs[0] != x)
                continue;
            const size_t c = producerOf(x, "Conv");
            FloatTensor w, b;
            if (c != kNone && convolution(nodes_[c], w, b))
                return w.dims[0];
        }
        return 0;
    }

    // When group, pads or auto_pad is absent, its default applies: group 1, no padding. A group or
    // pads that cannot be read as integers, or an auto_pad other than NOTSET or VALID, rejects the
    // Conv.
    static bool pointwiseUnpadded(const Node &conv, const FloatTensor &w)
    {
        if (w.dims[2] != 1 || w.dims[3] != 1)
            return false;
        int64_t group = 1;
        if (!conv.attribute("group").empty() && !readAttribute(conv.attribute("group"), group))
            return false;
        std::vector<int64_t> pads;
        if (!conv.attribute("pads").empty() && !readAttribute(conv.attribute("pads"), pads))
            return false;
        for (int64_t p : pads)
            if (p != 0)
                return false;
        std::string autoPad;
        if (!conv.attribute("auto_pad").empty() &&
            (!readAttribute(conv.attribute("auto_pad"), autoPad) || (autoPad != "NOTSET" && autoPad != "VALID")))
            return false;
        return group == 1;
    }

    // With fresh counts, marks every Constant that no live node and no graph output reads. That
    // covers weights replaced by setWeights and any constant already unused in the input.
    void dropUnusedConstants()
    {
        index();
        for (Node &n : nodes_)
            if (n.opType == "Constant" && n.outputs.size() == 1 && !users_.count(n.outputs[0]))
                n.removed = true;
        commit();
    }

    // nodes_ keeps removed nodes until commit. added_ holds the new constants, and before_ maps a
    // node's index to the replacements inserted just before it.
    std::vector<Node> nodes_;
    std::set<std::string> graphOutputs_;
    std::set<std::string> names_;
    std::map<std::string, size_t> producer_;
    std::map<std::string, int> users_;
    std::vector<Node> added_;
    std::map<size_t, std::vector<Node>> before_;
};

}  // namespace

// counts is zeroed first, so it holds zeros when the model is not read at all.
std::string foldModelActivations(const void *model, size_t size, FoldCounts *counts, bool depthwiseAffine)
{
    if (counts)
        *counts = FoldCounts();
    if (!model || size == 0)
        return std::string();
    const std::string_view bytes(static_cast<const char *>(model), size);
    std::vector<Field> modelFields;
    if (!parseFields(bytes, modelFields))
        return std::string();
    const Field *graph = nullptr;
    for (const Field &f : modelFields) {
        if (f.number == onnx_field::kModelGraph && f.wire == kBytes) {
            if (graph)
                return std::string();  // a second graph field would be merged into the first
            graph = &f;
        }
    }
    if (!graph)
        return std::string();
    std::vector<Field> graphFields;
    if (!parseFields(graph->bytes, graphFields))
        return std::string();
    std::vector<Node> nodes;
    std::set<std::string> outputs;
    // Only nodes and the names of graph outputs are read here. Every other graph field is written
    // back untouched below.
    for (const Field &f : graphFields) {
        if (f.number == onnx_field::kGraphNode && f.wire == kBytes) {
            nodes.emplace_back();
            if (!readNode(f.bytes, nodes.back()))
                return std::string();
        } else if (f.number == onnx_field::kGraphOutput && f.wire == kBytes) {
            std::vector<Field> info;
            if (!parseFields(f.bytes, info))
                return std::string();
            for (const Field &x : info)
                if (x.number == onnx_field::kValueInfoName && x.wire == kBytes)
                    outputs.emplace(x.bytes);
        }
    }
    GraphFolder folder(std::move(nodes), std::move(outputs));
    const FoldCounts done = folder.fold(depthwiseAffine);
    if (counts)
        *counts = done;
    // Nothing folded: empty, as on failure; counts then shows which case it was only when the
    // input was read.
    if (done.total() == 0)
        return std::string();

    std::string newGraph;
    // The new GraphProto lists all nodes first, in their new order, then every other graph field
    // in its original order.
    for (const Node &n : folder.nodes())
        writeBytes(newGraph, onnx_field::kGraphNode, writeNode(n));
    for (const Field &f : graphFields)
        if (f.number != onnx_field::kGraphNode)
            writeField(newGraph, f);
    std::string out;
    out.reserve(size);
    // Model fields keep their order, with the graph replaced where it stood.
    for (const Field &f : modelFields) {
        if (&f == graph)
            writeBytes(out, onnx_field::kModelGraph, newGraph);
        else
            writeField(out, f);
    }
    return out;
}
