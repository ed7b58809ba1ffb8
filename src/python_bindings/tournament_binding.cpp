// Headless matches for tournaments (a Dask task each) and the arena's ranking of their results.
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "headless.h"
#include "ranking.h"
#include "python_bindings/bindings.h"
#include "python_bindings/values.h"

namespace python_module {

namespace {

py::dict play_match(const std::string& left, const std::string& right, std::uint32_t seed,
                    double minutes) {
    if (!(minutes > 0.0)) throw py::value_error("minutes must be above 0");
    const NamedController l = load_named(left);
    const NamedController r = load_named(right);
    MatchStats stats;
    {
        py::gil_scoped_release release;
        stats = play_headless(l.function, r.function, seed, minutes);
    }
    py::dict d;
    d["left"] = left;
    d["right"] = right;
    d["left_name"] = l.name;
    d["right_name"] = r.name;
    d["seed"] = seed;
    d["minutes"] = minutes;
    for (const auto& [key, value] : stats_dict(stats)) d[key] = value;
    return d;
}

// The arena's ranking and table over results given as (left index, right index, seed, left
// points, right points).
struct Ranked {
    std::vector<NamedController> entrants;
    std::vector<MatchResult> results;
};

using ResultRow = std::tuple<std::size_t, std::size_t, std::uint32_t, int, int>;

Ranked ranked(const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
    Ranked r;
    for (const std::string& name : names) r.entrants.push_back({name, {}});
    for (const auto& [left, right, seed, left_points, right_points] : rows) {
        if (left >= names.size() || right >= names.size()) throw py::index_error("no such entrant");
        MatchResult result{{&r.entrants[left], &r.entrants[right], seed, 0.0}, {}};
        result.stats.left_points = left_points;
        result.stats.right_points = right_points;
        r.results.push_back(result);
    }
    return r;
}

}  // namespace

void bind_tournament(py::module_& m) {
    m.def("play_match", &play_match, py::arg("left"), py::arg("right"), py::arg("seed"),
          py::arg("minutes"));
    m.def(
        "standings",
        [](const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
            const Ranked r = ranked(names, rows);
            py::list out;
            for (const Standing& s : rank(r.entrants, r.results)) {
                py::dict d;
                d["controller"] = names[s.entrant];
                d["points_won"] = s.points_won;
                d["points_played"] = s.points_played;
                d["share"] = s.share;
                d["low"] = s.low;
                d["high"] = s.high;
                out.append(d);
            }
            return out;
        },
        py::arg("names"), py::arg("results"));
    m.def(
        "tournament_table",
        [](const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
            const Ranked r = ranked(names, rows);
            return tournament_table(r.entrants, r.results);
        },
        py::arg("names"), py::arg("results"));
    m.def(
        "check_controller", [](const std::string& name) { return load_named(name).name; },
        py::arg("name"));
}

}  // namespace python_module
