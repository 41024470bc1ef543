#!/usr/bin/python3
"""Writes the 68-point face landmark net of a face-api package as an ONNX model.

The package stores the net as TensorFlow.js weights: a manifest naming each tensor with its
shape and uint8 quantisation, and one binary of the quantised values in manifest order. The
net is four dense blocks (a strided convolution, then three separable convolutions whose
outputs are summed with the block's earlier ones), a 7 x 7 average pool and a fully connected
layer of 136 outputs: x and y of each point, 0 to 1 across the 112 x 112 input.

Input "input": float32 [1, 3, 112, 112], RGB, (pixel - mean) / 255 with the mean
122.782, 117.001, 104.298. Output "landmarks": float32 [1, 136].

usage: convert_face_landmark_68.py MANIFEST.json WEIGHTS.bin OUT.onnx
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def load_weights(manifest_path, weights_path):
    with open(manifest_path) as f:
        manifest = json.load(f)
    with open(weights_path, "rb") as f:
        data = f.read()
    tensors = {}
    offset = 0
    for group in manifest:
        for entry in group["weights"]:
            count = int(np.prod(entry["shape"]))
            quantization = entry.get("quantization")
            if quantization:
                if quantization["dtype"] != "uint8":
                    raise SystemExit("unexpected quantisation " + quantization["dtype"])
                raw = np.frombuffer(data, dtype=np.uint8, count=count, offset=offset)
                values = raw.astype(np.float32) * np.float32(quantization["scale"]) + np.float32(quantization["min"])
                offset += count
            else:
                values = np.frombuffer(data, dtype=np.float32, count=count, offset=offset)
                offset += 4 * count
            tensors[entry["name"]] = values.reshape(entry["shape"])
    if offset != len(data):
        raise SystemExit("the weights file holds %d bytes, the manifest describes %d" % (len(data), offset))
    return tensors


class Graph:
    def __init__(self, tensors):
        self.tensors = tensors
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def constant(self, stem, array):
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array, dtype=np.float32), name))
        return name

    def node(self, op, inputs, **attributes):
        output = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [output], **attributes))
        return output

    def conv(self, x, prefix, stride):
        # [kh, kw, in, out] -> [out, in, kh, kw]
        filters = self.constant(prefix + "_w", self.tensors[prefix + "/filters"].transpose(3, 2, 0, 1))
        bias = self.constant(prefix + "_b", self.tensors[prefix + "/bias"])
        return self.node("Conv", [x, filters, bias], auto_pad="SAME_UPPER", strides=[stride, stride])

    def separable(self, x, prefix, stride):
        depthwise = self.tensors[prefix + "/depthwise_filter"]  # [kh, kw, c, 1]
        channels = depthwise.shape[2]
        depth = self.constant(prefix + "_dw", depthwise.transpose(2, 3, 0, 1))
        x = self.node("Conv", [x, depth], auto_pad="SAME_UPPER", strides=[stride, stride], group=channels)
        point = self.constant(prefix + "_pw", self.tensors[prefix + "/pointwise_filter"].transpose(3, 2, 0, 1))
        bias = self.constant(prefix + "_b", self.tensors[prefix + "/bias"])
        return self.node("Conv", [x, point, bias], strides=[1, 1])

    def dense_block(self, x, prefix, first):
        out1 = self.conv(x, prefix + "/conv0", 2) if first else self.separable(x, prefix + "/conv0", 2)
        out1 = self.node("Relu", [out1])
        out2 = self.separable(out1, prefix + "/conv1", 1)
        in3 = self.node("Relu", [self.node("Add", [out1, out2])])
        out3 = self.separable(in3, prefix + "/conv2", 1)
        in4 = self.node("Relu", [self.node("Add", [out1, self.node("Add", [out2, out3])])])
        out4 = self.separable(in4, prefix + "/conv3", 1)
        return self.node("Relu", [self.node("Add", [out1, self.node("Add", [out2, self.node("Add", [out3, out4])])])])


def build(tensors):
    graph = Graph(tensors)
    x = "input"
    for index in range(4):
        x = graph.dense_block(x, "dense%d" % index, index == 0)
    x = graph.node("AveragePool", [x], kernel_shape=[7, 7], strides=[2, 2])
    x = graph.node("Flatten", [x], axis=1)
    weights = graph.constant("fc_w", tensors["fc/weights"])
    bias = graph.constant("fc_b", tensors["fc/bias"])
    x = graph.node("MatMul", [x, weights])
    graph.nodes.append(helper.make_node("Add", [x, bias], ["landmarks"]))
    model = helper.make_model(
        helper.make_graph(
            graph.nodes,
            "face_landmark_68",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 112, 112])],
            [helper.make_tensor_value_info("landmarks", TensorProto.FLOAT, [1, 136])],
            graph.initializers,
        ),
        opset_imports=[helper.make_opsetid("", 13)],
        producer_name="ovelmere-setup",
    )
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    model = build(load_weights(sys.argv[1], sys.argv[2]))
    onnx.save(model, sys.argv[3])


if __name__ == "__main__":
    main()
