/*
 * Builds small ONNX models with simple, predictable arithmetic and writes them to files, so that
 * tests can work out by hand what a session must answer. Each writer declares the graph's inputs
 * and outputs, adds constant tensors as initializers, links nodes and serializes the result.
 * Tensors are linked by name alone: a node reads whichever input, initializer or earlier output
 * bears the name it lists, so a name must be spelled alike everywhere and nodes are added in the
 * order they compute. The segmentation encoder, prompt encoder and mask decoder have shapes that
 * fit together, so the outputs of the first two can feed the third.
 */
#include "platform/ml/testing/TinyOnnxModels.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <onnx/onnx_pb.h>

namespace ovelmere::testing {

namespace {

// Fixed sizes only: a negative size would be stored as it is, so free dimensions go through
// describeTensor. An empty shape leaves the shape field unset, which in ONNX means an unknown rank
// and not a scalar.
void describeFloatTensor(onnx::ValueInfoProto* info, const char* name, const std::vector<int64_t>& shape)
{
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto::FLOAT);
    for (int64_t size : shape)
        tensor->mutable_shape()->add_dim()->set_dim_value(size);
}

// For operators with one output and no attributes. Callers that need attributes build the node
// themselves, or use addCast.
void addNode(onnx::GraphProto* graph, const char* op, std::vector<std::string> inputs, const char* output)
{
    auto* node = graph->add_node();
    node->set_op_type(op);
    for (const std::string& input : inputs)
        node->add_input(input);
    node->add_output(output);
}

// Replaces an existing file; the folder must already exist, as opening a stream does not create
// it. Throws when the file cannot be opened or the model cannot be serialized.
void save(const onnx::ModelProto& model, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    if (!out || !model.SerializeToOstream(&out))
        throw std::runtime_error("Could not write the model " + file.string());
}

onnx::ModelProto emptyModel(const char* graphName)
{
    onnx::ModelProto model;
    model.set_ir_version(8);
    model.set_producer_name("ovelmere-tests");
    auto* opset = model.add_opset_import();
    opset->set_domain("");
    // The operator set decides how the nodes below must be written. At 13, ReduceMean still takes
    // its axes as an attribute, while Slice and Reshape take their parameters as input tensors.
    // Raising the version means checking each node again.
    opset->set_version(13);
    model.mutable_graph()->set_name(graphName);
    return model;
}

// A tensor whose dimensions are sizes, or free where a size is below 0.
void describeTensor(onnx::ValueInfoProto* info, const char* name, int32_t type, const std::vector<int64_t>& shape)
{
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(type);
    for (int64_t size : shape) {
        auto* dim = tensor->mutable_shape()->add_dim();
        // All free dimensions share the name "N", which ONNX reads as one common size within a
        // graph: points {1, N, 2} and labels {1, N} describe the same number of points.
        if (size < 0)
            dim->set_dim_param("N");
        else
            dim->set_dim_value(size);
    }
}

void addIntsAttribute(onnx::NodeProto* node, const char* name, const std::vector<int64_t>& values)
{
    auto* attribute = node->add_attribute();
    attribute->set_name(name);
    // The type tells readers which field of the attribute holds the value, so it has to agree with
    // the field filled below.
    attribute->set_type(onnx::AttributeProto::INTS);
    for (int64_t value : values)
        attribute->add_ints(value);
}

void addIntAttribute(onnx::NodeProto* node, const char* name, int64_t value)
{
    auto* attribute = node->add_attribute();
    attribute->set_name(name);
    attribute->set_type(onnx::AttributeProto::INT);
    attribute->set_i(value);
}

// The target type travels as an integer attribute holding the TensorProto element type, and must
// equal the type declared for the output where that is a graph output.
void addCast(onnx::GraphProto* graph, const char* input, const char* output, int64_t to)
{
    auto* cast = graph->add_node();
    cast->set_op_type("Cast");
    cast->add_input(input);
    cast->add_output(output);
    addIntAttribute(cast, "to", to);
}

}  // namespace

// Each output value is the mean of one 16 by 16 block of one channel: 256 / 16 = 16 blocks a side,
// and 3 * 16 * 16 = 768 values. Reshape keeps the order channel, row, column, so channel 1, block
// row 2, block column 3 lands at 1 * 256 + 2 * 16 + 3 = 291.
void writeBlockMeanImageEncoder(const std::filesystem::path& file)
{
    onnx::ModelProto model = emptyModel("block_means");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), "pixel_values", {1, 3, 256, 256});
    describeFloatTensor(graph->add_output(), "embedding", {1, 768});
    // Reshape reads its target shape from a tensor of 64-bit integers, here the two values 1 and
    // 768.
    auto* shape = graph->add_initializer();
    shape->set_name("shape");
    shape->set_data_type(onnx::TensorProto::INT64);
    shape->add_dims(2);
    shape->add_int64_data(1);
    shape->add_int64_data(768);
    auto* pool = graph->add_node();
    pool->set_op_type("AveragePool");
    pool->add_input("pixel_values");
    pool->add_output("blocks");
    addIntsAttribute(pool, "kernel_shape", {16, 16});
    // Strides equal to the kernel make the blocks tile without overlap. With the default stride of
    // 1 the pool would give 241 by 241 values and the reshape to 768 would fail.
    addIntsAttribute(pool, "strides", {16, 16});
    addNode(graph, "Reshape", {"blocks", "shape"}, "embedding");
    save(model, file);
}

// Computes embedding[j] = sum over k of id[k] * weights[k][j], plus bias[j]. Every token position
// has its own row of weights, so moving a token can change the embedding, and 64 zero ids give
// exactly the bias.
void writeTokenTextEncoder(const std::filesystem::path& file)
{
    onnx::ModelProto model = emptyModel("token_text");
    auto* graph = model.mutable_graph();
    auto* input = graph->add_input();
    input->set_name("input_ids");
    auto* tensor = input->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto::INT32);
    tensor->mutable_shape()->add_dim()->set_dim_value(1);
    tensor->mutable_shape()->add_dim()->set_dim_value(64);
    describeFloatTensor(graph->add_output(), "embedding", {1, 768});
    auto* weights = graph->add_initializer();
    weights->set_name("weights");
    weights->set_data_type(onnx::TensorProto::FLOAT);
    weights->add_dims(64);
    weights->add_dims(768);
    // Row by row, as the dimensions {64, 768} demand. The remainder less 5 runs from -5 to 5: k =
    // 1, j = 2 gives 65 % 11 = 10, so 5 and a weight of 0.005.
    for (int64_t k = 0; k < 64; ++k)
        for (int64_t j = 0; j < 768; ++j)
            weights->add_float_data(0.001f * float((k * 31 + j * 17) % 11 - 5));
    auto* bias = graph->add_initializer();
    bias->set_name("bias");
    bias->set_data_type(onnx::TensorProto::FLOAT);
    bias->add_dims(768);
    // Runs through 0.01 to 0.07 and is never zero; j = 8 gives 8 % 7 + 1 = 2, so 0.02.
    for (int64_t j = 0; j < 768; ++j)
        bias->add_float_data(0.01f * float(j % 7 + 1));
    // MatMul needs both operands in one element type, so the integer ids become floats first.
    addCast(graph, "input_ids", "ids", onnx::TensorProto::FLOAT);
    addNode(graph, "MatMul", {"ids", "weights"}, "product");
    addNode(graph, "Add", {"product", "bias"}, "embedding");
    save(model, file);
}

// Averages the image over 16 by 16 blocks, then scores each block for 201 classes with a 1 by 1
// convolution. The output is either the scores themselves or, with idMap, the index of the best
// class per block. A side that is no multiple of 16 loses its remainder: 40 gives 2 blocks a side,
// in the declared shape and in the pool alike.
void writeSceneSegmentationModel(const std::filesystem::path& file, int64_t side, bool idMap)
{
    constexpr int64_t kClasses = 201;
    onnx::ModelProto model = emptyModel("scene_segmentation");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), "image", {1, 3, side, side});
    if (idMap) {
        auto* output = graph->add_output();
        output->set_name("semanticPredictions");
        auto* tensor = output->mutable_type()->mutable_tensor_type();
        tensor->set_elem_type(onnx::TensorProto::INT32);
        for (int64_t size : {int64_t(1), side / 16, side / 16})
            tensor->mutable_shape()->add_dim()->set_dim_value(size);
    } else {
        describeFloatTensor(graph->add_output(), "semanticPredictions", {1, kClasses, side / 16, side / 16});
    }
    auto* weights = graph->add_initializer();
    weights->set_name("weights");
    weights->set_data_type(onnx::TensorProto::FLOAT);
    // Convolution weights are ordered output, input channel, height, width, which is why the loop
    // below appends the three channel weights of one class together.
    for (int64_t dim : {kClasses, int64_t(3), int64_t(1), int64_t(1)})
        weights->add_dims(dim);
    auto* bias = graph->add_initializer();
    bias->set_name("bias");
    bias->set_data_type(onnx::TensorProto::FLOAT);
    bias->add_dims(kClasses);
    for (int64_t k = 0; k < kClasses; ++k) {
        // With channels from 0 to 1, three classes compete and the rest stay at -10. Class 187
        // scores 4 * (b - r), class 193 scores 4g - 2r - 2b, and class 197 a constant 0.3. Pure
        // blue (0, 0, 1) gives 4, -2 and 0.3, so 187; pure green gives 0, 4 and 0.3, so 193; grey
        // or pure red leaves 197 ahead.
        float r = 0, g = 0, b = 0, shift = -10;
        if (k == 187) {
            r = -4;
            b = 4;
            shift = 0;
        } else if (k == 193) {
            r = -2;
            g = 4;
            b = -2;
            shift = 0;
        } else if (k == 197) {
            shift = 0.3f;
        }
        weights->add_float_data(r);
        weights->add_float_data(g);
        weights->add_float_data(b);
        bias->add_float_data(shift);
    }
    auto* pool = graph->add_node();
    pool->set_op_type("AveragePool");
    pool->add_input("image");
    pool->add_output("blocks");
    addIntsAttribute(pool, "kernel_shape", {16, 16});
    addIntsAttribute(pool, "strides", {16, 16});
    // Without the id map the convolution writes straight to the graph's output, so the function
    // ends here.
    if (!idMap) {
        addNode(graph, "Conv", {"blocks", "weights", "bias"}, "semanticPredictions");
        save(model, file);
        return;
    }
    addNode(graph, "Conv", {"blocks", "weights", "bias"}, "scores");
    auto* argmax = graph->add_node();
    argmax->set_op_type("ArgMax");
    argmax->add_input("scores");
    argmax->add_output("ids");
    // Axis 1 is the class axis; dropping it with keepdims 0 leaves {1, side / 16, side / 16}, the
    // shape declared for the id map.
    addIntAttribute(argmax, "axis", 1);
    addIntAttribute(argmax, "keepdims", 0);
    // ArgMax answers 64-bit integers, while the output is declared as 32-bit.
    addCast(graph, "ids", "semanticPredictions", onnx::TensorProto::INT32);
    save(model, file);
}

// Reduces the image to its three channel means and computes embedding[j] = sum over c of mean[c] *
// weights[c][j], plus bias[j]. Only the means count, so two images with equal channel means get
// the same embedding.
void writeEmbeddingModel(const std::filesystem::path& file, int64_t side, int64_t outputs, float weightScale,
                         const std::vector<float>& bias)
{
    // Checked before anything is built, so a wrong call leaves no file behind; the bias tensor
    // below is declared with `outputs` values and must hold that many.
    if (int64_t(bias.size()) != outputs)
        throw std::invalid_argument("writeEmbeddingModel needs one bias value per output");
    onnx::ModelProto model;
    model.set_ir_version(8);
    model.set_producer_name("ovelmere-tests");
    auto* opset = model.add_opset_import();
    opset->set_domain("");
    opset->set_version(13);
    auto* graph = model.mutable_graph();
    graph->set_name("embedding");
    describeFloatTensor(graph->add_input(), "data", {1, 3, side, side});
    describeFloatTensor(graph->add_output(), "embedding", {1, outputs});
    auto* weights = graph->add_initializer();
    weights->set_name("weights");
    weights->set_data_type(onnx::TensorProto::FLOAT);
    weights->add_dims(3);
    weights->add_dims(outputs);
    // The factor runs from -5 to 5: c = 2, j = 1 gives 79 % 11 = 2, so -3, and with a weightScale
    // of 0.1 a weight of -0.3.
    for (int64_t c = 0; c < 3; ++c)
        for (int64_t j = 0; j < outputs; ++j)
            weights->add_float_data(weightScale * float((c * 31 + j * 17) % 11 - 5));
    auto* shift = graph->add_initializer();
    shift->set_name("bias");
    shift->set_data_type(onnx::TensorProto::FLOAT);
    shift->add_dims(outputs);
    for (float value : bias)
        shift->add_float_data(value);
    // Pooling leaves {1, 3, 1, 1}; flattening from axis 1 makes it {1, 3}, which can be multiplied
    // by the {3, outputs} weights.
    addNode(graph, "GlobalAveragePool", {"data"}, "pooled");
    auto* flatten = graph->add_node();
    flatten->set_op_type("Flatten");
    flatten->add_input("pooled");
    flatten->add_output("flat");
    addIntAttribute(flatten, "axis", 1);
    addNode(graph, "MatMul", {"flat", "weights"}, "product");
    addNode(graph, "Add", {"product", "bias"}, "embedding");
    save(model, file);
}

// Computes y = x + bias. The bias has one dimension and so is broadcast along the last axis of x:
// its length must be 1 or the last size in `shape`. With shape {1, 3} and bias {10, 20, 30}, x =
// {1, 2, 3} gives {11, 22, 33}.
void writeAddBiasModel(const std::filesystem::path& file, const std::vector<int64_t>& shape, const std::vector<float>& bias)
{
    onnx::ModelProto model;
    model.set_ir_version(8);
    model.set_producer_name("ovelmere-tests");
    auto* opset = model.add_opset_import();
    opset->set_domain("");
    opset->set_version(13);

    auto* graph = model.mutable_graph();
    graph->set_name("add_bias");
    describeFloatTensor(graph->add_input(), "x", shape);
    describeFloatTensor(graph->add_output(), "y", shape);

    auto* initializer = graph->add_initializer();
    initializer->set_name("bias");
    initializer->set_data_type(onnx::TensorProto::FLOAT);
    initializer->add_dims(static_cast<int64_t>(bias.size()));
    for (float value : bias)
        initializer->add_float_data(value);

    auto* node = graph->add_node();
    node->set_op_type("Add");
    node->add_input("x");
    node->add_input("bias");
    node->add_output("y");

    std::ofstream out(file, std::ios::binary);
    if (!out || !model.SerializeToOstream(&out))
        throw std::runtime_error("Could not write the model " + file.string());
}

void writeImageTileModel(const std::filesystem::path& file, int64_t side, float offset, bool withMask, const char* outputName)
{
    onnx::ModelProto model = emptyModel("image_tile");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), "image", {1, 3, side, side});
    // Declared only when used, so a session of the model without a mask has a single input.
    if (withMask)
        describeFloatTensor(graph->add_input(), "mask", {1, 1, side, side});
    describeFloatTensor(graph->add_output(), outputName, {1, 3, side, side});
    auto* shift = graph->add_initializer();
    shift->set_name("offset");
    shift->set_data_type(onnx::TensorProto::FLOAT);
    shift->add_dims(1);
    shift->add_float_data(offset);
    if (withMask) {
        // The mask's single channel is broadcast over the image's three in the addition that
        // follows.
        addNode(graph, "Mul", {"mask", "offset"}, "masked");
        addNode(graph, "Add", {"image", "masked"}, outputName);
    } else {
        addNode(graph, "Add", {"image", "offset"}, outputName);
    }
    save(model, file);
}

// Scores each pixel on its own, with the channels last. `weights` has one row per colour channel
// and one column per class, so three rows of bias.size() values. With rows {1, 0}, {0, 1}, {0, 0}
// and bias {0, 0.5}, the pixel (0.2, 0.7, 0.9) scores 0.2 and 1.2.
void writePixelClassifierModel(const std::filesystem::path& file, const char* inputName, const char* outputName,
                               int64_t side, const std::vector<std::vector<float>>& weights, const std::vector<float>& bias)
{
    // The bias alone sets the number of classes; the rows of weights have to match it.
    const int64_t classes = int64_t(bias.size());
    onnx::ModelProto model = emptyModel("pixel_classifier");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), inputName, {1, side, side, 3});
    describeFloatTensor(graph->add_output(), outputName, {1, side, side, classes});
    auto* matrix = graph->add_initializer();
    matrix->set_name("weights");
    matrix->set_data_type(onnx::TensorProto::FLOAT);
    matrix->add_dims(3);
    matrix->add_dims(classes);
    for (const std::vector<float>& row : weights)
        for (float value : row)
            matrix->add_float_data(value);
    auto* offsets = graph->add_initializer();
    offsets->set_name("bias");
    offsets->set_data_type(onnx::TensorProto::FLOAT);
    offsets->add_dims(classes);
    for (float value : bias)
        offsets->add_float_data(value);
    addNode(graph, "MatMul", {inputName, "weights"}, "scores");
    addNode(graph, "Add", {"scores", "bias"}, outputName);
    save(model, file);
}

// Makes each output channel a weighted sum of the three input channels plus a bias. Here `weights`
// has one row per output with three values, the transpose of what writePixelClassifierModel takes.
// A row {0, 0, 1} with bias 0.1 copies the third channel and adds 0.1.
void writeChannelMixModel(const std::filesystem::path& file, const char* outputName, int64_t side,
                          const std::vector<std::vector<float>>& weights, const std::vector<float>& bias)
{
    const int64_t outputs = int64_t(bias.size());
    onnx::ModelProto model = emptyModel("channel_mix");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), "image", {1, 3, side, side});
    describeFloatTensor(graph->add_output(), outputName, {1, outputs, side, side});
    auto* kernel = graph->add_initializer();
    kernel->set_name("weights");
    kernel->set_data_type(onnx::TensorProto::FLOAT);
    for (int64_t size : {outputs, int64_t(3), int64_t(1), int64_t(1)})
        kernel->add_dims(size);
    for (const std::vector<float>& row : weights)
        for (float value : row)
            kernel->add_float_data(value);
    auto* offsets = graph->add_initializer();
    offsets->set_name("bias");
    offsets->set_data_type(onnx::TensorProto::FLOAT);
    offsets->add_dims(outputs);
    for (float value : bias)
        offsets->add_float_data(value);
    // With a 1 by 1 kernel and default strides and padding, the output keeps the input's width and
    // height.
    addNode(graph, "Conv", {"image", "weights", "bias"}, outputName);
    save(model, file);
}

void writeSAMImageEncoderModel(const std::filesystem::path& file, float scale, const char* inputName)
{
    onnx::ModelProto model = emptyModel("sam_image_encoder");
    auto* graph = model.mutable_graph();
    describeFloatTensor(graph->add_input(), inputName, {1, 3, 1024, 1024});
    auto* factor = graph->add_initializer();
    factor->set_name("scale");
    factor->set_data_type(onnx::TensorProto::FLOAT);
    factor->add_dims(1);
    factor->add_float_data(scale);
    addNode(graph, "Mul", {inputName, "scale"}, "scaled");
    // Block sizes 16, 4 and 8 turn 1024 into 64, 256 and 128 a side, the sizes the mask decoder
    // declares for inputs of the same names.
    const struct {
        const char* name;
        int64_t block;
    } outputs[] = {{"image_embedding", 16}, {"feats_s0", 4}, {"feats_s1", 8}};
    for (const auto& output : outputs) {
        describeFloatTensor(graph->add_output(), output.name, {1, 3, 1024 / output.block, 1024 / output.block});
        auto* pool = graph->add_node();
        pool->set_op_type("AveragePool");
        pool->add_input("scaled");
        pool->add_output(output.name);
        addIntsAttribute(pool, "kernel_shape", {output.block, output.block});
        addIntsAttribute(pool, "strides", {output.block, output.block});
    }
    save(model, file);
}

// Passes the prompt through unchanged apart from its type: points come out as the sparse
// embeddings and labels as the dense ones. The inputs are half floats, so a caller must supply
// 16-bit values, and coordinates are rounded to that precision.
void writeSAMPromptEncoderModel(const std::filesystem::path& file)
{
    onnx::ModelProto model = emptyModel("sam_prompt_encoder");
    auto* graph = model.mutable_graph();
    describeTensor(graph->add_input(), "points", onnx::TensorProto::FLOAT16, {1, -1, 2});
    describeTensor(graph->add_input(), "labels", onnx::TensorProto::FLOAT16, {1, -1});
    describeTensor(graph->add_output(), "sparse_embeddings", onnx::TensorProto::FLOAT, {1, -1, 2});
    describeTensor(graph->add_output(), "dense_embeddings", onnx::TensorProto::FLOAT, {1, -1});
    addCast(graph, "points", "sparse_embeddings", onnx::TensorProto::FLOAT);
    addCast(graph, "labels", "dense_embeddings", onnx::TensorProto::FLOAT);
    save(model, file);
}

// Answers scores that depend on the prompt and masks that depend on feats_s0 alone. Each score is
// its given value plus the mean point times that score's weights; each mask value is feats_s0
// minus `threshold`, so it is positive where the feature lies above it. `side` may be at most 256,
// the size of feats_s0.
void writeSAMMaskDecoderModel(const std::filesystem::path& file, const std::vector<float>& scores, float threshold, int64_t side,
                              const std::vector<std::vector<float>>& pointWeights)
{
    onnx::ModelProto model = emptyModel("sam_mask_decoder");
    auto* graph = model.mutable_graph();
    describeTensor(graph->add_input(), "image_embedding", onnx::TensorProto::FLOAT, {1, 3, 64, 64});
    describeTensor(graph->add_input(), "sparse_embedding", onnx::TensorProto::FLOAT, {1, -1, 2});
    describeTensor(graph->add_input(), "dense_embedding", onnx::TensorProto::FLOAT, {1, -1});
    describeTensor(graph->add_input(), "feats_s0", onnx::TensorProto::FLOAT, {1, 3, 256, 256});
    describeTensor(graph->add_input(), "feats_s1", onnx::TensorProto::FLOAT, {1, 3, 128, 128});
    describeTensor(graph->add_output(), "scores", onnx::TensorProto::FLOAT, {1, int64_t(scores.size())});
    describeTensor(graph->add_output(), "low_res_masks", onnx::TensorProto::FLOAT, {1, 3, side, side});
    const auto addFloats = [graph](const char* name, std::vector<int64_t> dims, const std::vector<float>& values) {
        auto* initializer = graph->add_initializer();
        initializer->set_name(name);
        initializer->set_data_type(onnx::TensorProto::FLOAT);
        for (int64_t dim : dims)
            initializer->add_dims(dim);
        for (float value : values)
            initializer->add_float_data(value);
    };
    addFloats("score_values", {1, int64_t(scores.size())}, scores);
    addFloats("threshold", {1}, {threshold});
    addFloats("zero", {1}, {0.0f});
    const auto addInts = [graph](const char* name, const std::vector<int64_t>& values) {
        auto* initializer = graph->add_initializer();
        initializer->set_name(name);
        initializer->set_data_type(onnx::TensorProto::INT64);
        initializer->add_dims(int64_t(values.size()));
        for (int64_t value : values)
            initializer->add_int64_data(value);
    };
    addInts("starts", {0, 0, 0, 0});
    // With no axes given, Slice applies the bounds to the four axes in order and keeps the top
    // left `side` by `side` corner of each channel.
    addInts("ends", {1, 3, side, side});
    // Row 0 holds the weights for x, row 1 those for y; missing rows or values count as 0, so
    // empty pointWeights leave the scores constant. With three scores, {{0.5}} becomes {0.5, 0, 0}
    // and {0, 0, 0}: a mean point at x = 10 raises the first score by 5.
    std::vector<float> weights;
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t k = 0; k < scores.size(); ++k)
            weights.push_back(row < pointWeights.size() && k < pointWeights[row].size() ? pointWeights[row][k] : 0.0f);
    addFloats("point_weights", {2, int64_t(scores.size())}, weights);
    auto* mean = graph->add_node();
    mean->set_op_type("ReduceMean");
    mean->add_input("sparse_embedding");
    mean->add_output("mean_point");
    // Averages over the points, axis 1, and drops that axis: {1, N, 2} becomes {1, 2}, ready for
    // the {2, scores} weights.
    addIntsAttribute(mean, "axes", {1});
    addIntAttribute(mean, "keepdims", 0);
    addNode(graph, "MatMul", {"mean_point", "point_weights"}, "point_scores");
    // These inputs have no part in the result, yet must be read by some node to belong to the
    // computation. Each is summed to one number, multiplied by zero and added to the scores.
    // Finite values change nothing; an infinity or a NaN would turn every score into NaN.
    for (const char* input : {"dense_embedding", "image_embedding", "feats_s1"}) {
        const std::string sum = std::string(input) + "_sum";
        auto* reduce = graph->add_node();
        reduce->set_op_type("ReduceSum");
        reduce->add_input(input);
        reduce->add_output(sum);
        // Without axes ReduceSum covers all dimensions, so inputs of any rank end as a single
        // number that can be broadcast over the scores.
        addIntAttribute(reduce, "keepdims", 0);
        addNode(graph, "Mul", {sum, "zero"}, (sum + "_0").c_str());
    }
    // The names must match those the loop forms: the input's name, then "_sum", then "_0".
    addNode(graph, "Add", {"point_scores", "dense_embedding_sum_0"}, "prompt_0");
    addNode(graph, "Add", {"prompt_0", "image_embedding_sum_0"}, "prompt_1");
    addNode(graph, "Add", {"prompt_1", "feats_s1_sum_0"}, "prompt_2");
    addNode(graph, "Add", {"score_values", "prompt_2"}, "scores");
    addNode(graph, "Sub", {"feats_s0", "threshold"}, "logits");
    addNode(graph, "Slice", {"logits", "starts", "ends"}, "low_res_masks");
    save(model, file);
}

}  // namespace ovelmere::testing
