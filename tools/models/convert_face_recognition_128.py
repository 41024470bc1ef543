#!/usr/bin/python3
"""Writes the 128-value face recognition net of a face-api package as an ONNX model.

The package stores the net as TensorFlow.js weights: a manifest naming each tensor with its
shape and (mostly uint8) quantisation, and one binary of the values in manifest order. The net
is a residual network: a 7 x 7 strided convolution and a 3 x 3 max pool, then residual layers
of 32, 64, 128 and 256 channels (each convolution followed by a per-channel scale and shift), a
mean over the spatial axes and a 256 x 128 fully connected layer without bias.

A down-sampling residual layer adds its input, average-pooled by 2, to the strided branch; the
pooled input is padded with zero channels when the branch has more channels, and the branch is
padded with one zero row and column when the pool gives the larger map.

Input "data": float32 [1, 3, 150, 150], RGB planes, (pixel - mean) / 255 with the mean
122.782, 117.001, 104.298 (the caller normalises). Output "embedding": float32 [1, 128], not
normalised.

usage: convert_face_recognition_128.py MANIFEST.json WEIGHTS.bin OUT.onnx
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from convert_face_landmark_68 import load_weights

INPUT_SIDE = 150


def same_pads(size, kernel, stride):
    """TensorFlow's "same" padding of one axis as (before, after)."""
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


class Graph:
    def __init__(self, tensors):
        self.tensors = tensors
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def constant(self, stem, array, dtype=np.float32):
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array, dtype=dtype), name))
        return name

    def node(self, op, inputs, **attributes):
        output = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [output], **attributes))
        return output

    def conv(self, x, size, prefix, stride, relu, padding):
        """Convolution, bias, per-channel scale and shift; answers the output and its side."""
        filters = self.tensors[prefix + "/conv/filters"]  # [kh, kw, in, out]
        kernel = filters.shape[0]
        weights = self.constant(prefix + "_w", filters.transpose(3, 2, 0, 1))
        bias = self.constant(prefix + "_b", self.tensors[prefix + "/conv/bias"])
        if padding == "same":
            before, after = same_pads(size, kernel, stride)
            pads = [before, before, after, after]
            out_size = -(-size // stride)
        else:
            pads = [0, 0, 0, 0]
            out_size = (size - kernel) // stride + 1
        y = self.node("Conv", [x, weights, bias], strides=[stride, stride], pads=pads)
        channels = filters.shape[3]
        scale = self.constant(prefix + "_s", self.tensors[prefix + "/scale/weights"].reshape(1, channels, 1, 1))
        shift = self.constant(prefix + "_t", self.tensors[prefix + "/scale/biases"].reshape(1, channels, 1, 1))
        y = self.node("Add", [self.node("Mul", [y, scale]), shift])
        if relu:
            y = self.node("Relu", [y])
        return y, out_size

    def residual(self, x, size, prefix):
        out, _ = self.conv(x, size, prefix + "/conv1", 1, True, "same")
        out, _ = self.conv(out, size, prefix + "/conv2", 1, False, "same")
        return self.node("Relu", [self.node("Add", [out, x])]), size

    def residual_down(self, x, size, channels_in, prefix):
        out, out_size = self.conv(x, size, prefix + "/conv1", 2, True, "valid")
        out, _ = self.conv(out, out_size, prefix + "/conv2", 1, False, "same")
        channels_out = self.tensors[prefix + "/conv2/conv/filters"].shape[3]
        pooled = self.node("AveragePool", [x], kernel_shape=[2, 2], strides=[2, 2])
        pooled_size = size // 2
        if pooled_size != out_size:
            grow = pooled_size - out_size
            pads = self.constant(prefix + "_grow", [0, 0, 0, 0, 0, 0, grow, grow], np.int64)
            out = self.node("Pad", [out, pads])
        if channels_out != channels_in:
            pads = self.constant(prefix + "_widen", [0, 0, 0, 0, 0, channels_out - channels_in, 0, 0], np.int64)
            pooled = self.node("Pad", [pooled, pads])
        return self.node("Relu", [self.node("Add", [pooled, out])]), pooled_size, channels_out


def build(tensors):
    graph = Graph(tensors)
    x, size = graph.conv("data", INPUT_SIDE, "conv32_down", 2, True, "valid")
    x = graph.node("MaxPool", [x], kernel_shape=[3, 3], strides=[2, 2])
    size = (size - 3) // 2 + 1
    channels = 32
    layout = [
        ("conv32_1", False), ("conv32_2", False), ("conv32_3", False),
        ("conv64_down", True), ("conv64_1", False), ("conv64_2", False), ("conv64_3", False),
        ("conv128_down", True), ("conv128_1", False), ("conv128_2", False),
        ("conv256_down", True), ("conv256_1", False), ("conv256_2", False), ("conv256_down_out", True),
    ]
    for prefix, down in layout:
        if down:
            x, size, channels = graph.residual_down(x, size, channels, prefix)
        else:
            x, size = graph.residual(x, size, prefix)
    x = graph.node("GlobalAveragePool", [x])
    x = graph.node("Flatten", [x], axis=1)
    weights = graph.constant("fc", tensors["fc"])
    graph.nodes.append(helper.make_node("MatMul", [x, weights], ["embedding"]))
    model = helper.make_model(
        helper.make_graph(
            graph.nodes,
            "face_recognition_128",
            [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, INPUT_SIDE, INPUT_SIDE])],
            [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, 128])],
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
