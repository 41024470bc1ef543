#include "platform/ml/testing/TinyOnnxModels.h"

#include <fstream>
#include <stdexcept>

#include <onnx/onnx_pb.h>

namespace ovelmere::testing {

namespace {

void describeFloatTensor(onnx::ValueInfoProto* info, const char* name, const std::vector<int64_t>& shape)
{
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto::FLOAT);
    for (int64_t size : shape)
        tensor->mutable_shape()->add_dim()->set_dim_value(size);
}

}  // namespace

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

}  // namespace ovelmere::testing
