// Test support for models: ".zv" texts built from small tables and a temporary folder to hold them.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/gfx/model.h"
#include "tests/support/temp_folder.h"

namespace zv_test {

// One vertex of a part: position, normal, texture coordinate as the file holds it, weights.
struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
    std::vector<float> weights;
};

inline std::string number(float x)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

// A part block: head, vertices (with their weights) and triangles.
inline std::string part(float shininess, float alpha, const float rgb[3],
                        const std::vector<Vertex> &vertices,
                        const std::vector<std::vector<int>> &triangles)
{
    std::string s = number(shininess) + " " + number(alpha) + " " + number(rgb[0]) + " " +
                    number(rgb[1]) + " " + number(rgb[2]) + " " + std::to_string(vertices.size()) +
                    " " + std::to_string(triangles.size()) + "\n";
    for (const Vertex &v : vertices) {
        for (float x : v.p)
            s += number(x) + " ";
        for (float x : v.n)
            s += number(x) + " ";
        s += number(v.uv[0]) + " " + number(v.uv[1]);
        for (float w : v.weights)
            s += " " + number(w);
        s += "\n";
    }
    for (const auto &t : triangles) {
        for (size_t i = 0; i < t.size(); i++)
            s += (i ? " " : "") + std::to_string(t[i]);
        s += "\n";
    }
    return s;
}

// A lit one-triangle part facing +z in the square -0.5..0.5 (weights as given, per vertex).
inline std::string triangle(float shininess = 20, float alpha = 1,
                            const std::vector<std::vector<float>> &weights = {})
{
    const float rgb[3] = {0.5f, 0.25f, 1};
    std::vector<Vertex> v = {
        {{-0.5f, -0.5f, 0}, {0, 0, 1}, {0, 0}, {}},
        {{0.5f, -0.5f, 0}, {0, 0, 1}, {1, 0}, {}},
        {{0, 0.5f, 0}, {0, 0, 1}, {0.5f, 1}, {}},
    };
    for (size_t i = 0; i < v.size() && i < weights.size(); i++)
        v[i].weights = weights[i];
    return part(shininess, alpha, rgb, v, {{0, 1, 2}});
}

// A temporary folder removed with everything in it when the object goes.
struct Folder {
    TestFolder dir{"zv"};

    const std::string &path() const { return dir.path(); }

    // Writes a file under the folder and returns its path.
    std::string put(const std::string &name, const std::string &bytes) const
    {
        EXPECT_TRUE(dir.put(name, bytes)) << dir.at(name);
        return dir.at(name);
    }
};

// The parts of a model as a list.
inline std::vector<const Mesh *> parts_of(const Mesh *model)
{
    std::vector<const Mesh *> parts;
    for (; model; model = model->next)
        parts.push_back(model);
    return parts;
}

} // namespace zv_test
