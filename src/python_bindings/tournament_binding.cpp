// Headless matches for tournaments (a Dask task each, or all of them here on the arena's pool)
// and the arena's ranking of their results, with its checks of minutes and seeds.
#include <pybind11/stl.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings.h"
#include "controllers_from_python.h"
#include "interrupt.h"
#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/intervals.h"
#include "sandlark/workbench/match_settings.h"
#include "sandlark/workbench/ranking.h"
#include "values.h"

namespace python_module {

namespace {

// Each number goes through its checker, with the name the message should use, and a UsageError
// reaches Python as ValueError. check_controller leaves out the last argument and so gets the C++
// default.
SandboxSettings sandbox_settings(std::int64_t budget_ms, double load_seconds, bool unconfined,
                                 double time_bank = SandboxSettings{}.time_bank_percent) {
    SandboxSettings settings;
    try {
        settings.answer_budget = answer_budget(budget_ms, "budget_ms");
        settings.load_budget = load_budget(load_seconds, "load_budget");
        settings.time_bank_percent = time_bank_percent(time_bank, "time_bank");
    } catch (const UsageError& error) {
        throw py::value_error(error.what());
    }
    settings.unconfined = unconfined;
    return settings;
}

// The defaults, as C++ has them.
const SandboxSettings DEFAULTS;
// DEFAULTS has to stay above these two: within one file, such constants are initialised in the
// order they are declared.
const std::int64_t DEFAULT_BUDGET_MS = DEFAULTS.answer_budget.count();
// The load budget is counted in thousandths of a second and offered to Python in seconds: a count
// of 1500 becomes 1.5.
const double DEFAULT_LOAD_SECONDS = static_cast<double>(DEFAULTS.load_budget.count()) / 1000.0;

py::object forfeit_dict(const MatchResult& r) {
    // None tells a match without a forfeit apart, so the key "forfeit" is present in each result.
    if (!r.forfeit) return py::none();
    py::dict d;
    d["side"] = side_name(r.forfeit->left);
    d["controller"] = (r.forfeit->left ? r.job.left : r.job.right)->name;
    d["reason"] = r.forfeit->reason;
    d["frame"] = r.forfeit->frame;
    return d;
}

// `left` and `right` are the strings the caller asked for, while left_name and right_name are what
// the loaded controllers call themselves. The job only points at its controllers, so they must
// still be alive when this runs.
py::dict result_dict(const MatchResult& r, const std::string& left, const std::string& right) {
    py::dict d;
    d["left"] = left;
    d["right"] = right;
    d["left_name"] = r.job.left->name;
    d["right_name"] = r.job.right->name;
    d["seed"] = r.job.seed;
    d["minutes"] = r.job.minutes;
    // The figures are merged into the same dict, not nested. A figure named like a key above would
    // replace it, and one named like a key below would be replaced, so their names must stay
    // distinct.
    for (const auto& [key, value] : stats_dict(r.stats)) d[key] = value;
    d["forfeit"] = forfeit_dict(r);
    d["finished"] = r.finished;
    // counted_points works on a ranking row, so the result is first turned into one. The entrant
    // indices 0 and 1 only need to differ here, as nothing but the points is read back.
    const auto [counted_left, counted_right] = sandlark::counted_points(sandlark::row_of(r, 0, 1));
    d["counted_points"] = py::make_tuple(counted_left, counted_right);
    // The output is handed over as bytes because it need not be valid UTF-8, and making a str of
    // it could then raise.
    d["left_output"] = py::bytes(r.left_output);
    d["right_output"] = py::bytes(r.right_output);
    return d;
}

// One match, for a Dask task: a forfeit is a result like any other, never an error.
py::dict play_match(const std::string& left, const std::string& right, std::uint32_t seed,
                    double minutes, std::int64_t budget_ms, double load_seconds, bool unconfined,
                    double time_bank) {
    // The length is checked before the controllers are loaded, so a bad one fails without that
    // work.
    checked_minutes(minutes);
    const SandboxSettings settings =
        sandbox_settings(budget_ms, load_seconds, unconfined, time_bank);
    const NamedController l = load_named(left, settings);
    const NamedController r = load_named(right, settings);
    // The result is declared outside the inner block so that it outlives the GIL's release; the
    // dict below can be built only once the GIL is held again.
    MatchResult result{};
    {
        py::gil_scoped_release release;
        // The job takes the addresses of `l` and `r`, which live until this function returns and
        // so are still there for result_dict.
        result = play_headless({&l, &r, seed, minutes});
    }
    return result_dict(result, left, right);
}

using PairingTuple = std::tuple<std::size_t, std::size_t, std::uint32_t>;

// Every pairing here, on `jobs` threads: the arena's way. `progress(done)` hears of the matches
// ended; Ctrl-C (or an error progress raises) stops the run within a frame, and the matches
// it stopped or never started come back with "finished" false.
py::list play_matches(const std::vector<std::string>& names, const std::vector<PairingTuple>& given,
                      double minutes, int jobs, std::int64_t budget_ms, double load_seconds,
                      bool unconfined, double time_bank, py::object progress) {
    checked_minutes(minutes);
    const SandboxSettings settings =
        sandbox_settings(budget_ms, load_seconds, unconfined, time_bank);
    std::vector<NamedController> entrants;
    // Each name is loaded once, however many matches it plays, and keeps its index. With names
    // ["a", "b"], the pairing (1, 0, 7) puts "b" on the left and "a" on the right with seed 7. The
    // vector is filled before any job is made, since growing it would move controllers that jobs
    // point at.
    for (const std::string& name : names) entrants.push_back(load_named(name, settings));
    std::vector<sandlark::Pairing> pairings;
    for (const auto& [left, right, seed] : given) {
        // The indices are used unchecked on `names` further down, so they have to be bounded here.
        // Being unsigned, they need only the upper test.
        if (left >= names.size() || right >= names.size()) throw py::index_error("no such entrant");
        pairings.push_back({left, right, seed});
    }
    InterruptWatch watch;
    // The callable is handed to the watch while the GIL is still held. The watch must outlive the
    // run, which uses both this report and its flag.
    const WorkerPool::Progress report = watch.progress(std::move(progress));
    std::vector<MatchResult> results;
    {
        py::gil_scoped_release release;
        // Zero or a negative number of jobs becomes one thread.
        results = play_all(sandlark::jobs_for(pairings, entrants, minutes), std::max(jobs, 1),
                           report, watch.flag());
    }
    // An error raised by `progress` goes on to Python here, once the GIL is held again and before
    // any result is converted.
    watch.rethrow_report_error();
    py::list out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Result i is matched with pairing i by position alone, so the jobs and their results have
        // to keep the order of the pairings.
        out.append(result_dict(results[i], names[pairings[i].left], names[pairings[i].right]));
    }
    return out;
}

// Results as Python gives them: (left index, right index, seed, left points, right points, the
// side that forfeited or None).
using ResultTuple =
    std::tuple<std::size_t, std::size_t, std::uint32_t, int, int, std::optional<std::string>>;

// Turns Python's tuples into the rows that both standings and tournament_table rank. `entrants` is
// the number of names, so an index that passes here can be used to look up a name.
std::vector<sandlark::MatchRow> rows_from(std::size_t entrants,
                                          const std::vector<ResultTuple>& given) {
    std::vector<sandlark::MatchRow> rows;
    for (const auto& [left, right, seed, left_points, right_points, forfeited] : given) {
        if (left >= entrants || right >= entrants) throw py::index_error("no such entrant");
        // The last two flags say whether a side forfeited and whether it was the left: None gives
        // false and false, "left" gives true and true, "right" gives true and false. has_value()
        // is tested first so that an empty optional is never read.
        rows.push_back({left, right, left_points, right_points, forfeited.has_value(),
                        forfeited.has_value() && *forfeited == "left", seed});
    }
    return rows;
}

// Takes a string in the seed list's notation or an iterable of ints. A wrong type raises
// TypeError, and a UsageError about the values becomes ValueError.
std::vector<std::uint32_t> seeds_from(const py::object& given) {
    try {
        // The string has to be caught first, because it is iterable too and would be walked
        // character by character below.
        if (py::isinstance<py::str>(given))
            return parse_seed_list(given.cast<std::string>(), "seeds");
        std::vector<long long> seeds;
        for (const py::handle seed : given) {
            // Python's bool is a subclass of int, so without the second test True would pass as
            // seed 1.
            if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed)) {
                throw py::type_error("seeds: whole numbers, not " +
                                     py::repr(seed).cast<std::string>());
            }
            try {
                // A long long is wider than a seed, so -1 or 4294967296 arrives here unchanged and
                // check_seeds can refuse it instead of seeing a wrapped value.
                seeds.push_back(seed.cast<long long>());
            } catch (const py::cast_error&) {  // beyond a long long, out of range all the same
                // Thrown inside the outer try, this ends as the same ValueError as any other seed
                // out of range; 2**70, for one, takes this path.
                throw UsageError("seeds: not a whole number from 0 to 4294967295: '" +
                                 py::str(seed).cast<std::string>() + "'");
            }
        }
        return check_seeds(seeds, "seeds");
    } catch (const UsageError& error) {
        throw py::value_error(error.what());
    }
}

}  // namespace

void bind_tournament(py::module_& m) {
    m.attr("default_budget_ms") = DEFAULT_BUDGET_MS;
    m.attr("most_jobs") = MOST_JOBS;
    m.attr("default_load_budget") = DEFAULT_LOAD_SECONDS;
    m.attr("default_time_bank") = DEFAULTS.time_bank_percent;
    m.def("play_match", &play_match, py::arg("left"), py::arg("right"), py::arg("seed"),
          py::arg("minutes"), py::arg("budget_ms") = DEFAULT_BUDGET_MS,
          py::arg("load_budget") = DEFAULT_LOAD_SECONDS, py::arg("unconfined") = false,
          py::arg("time_bank") = DEFAULTS.time_bank_percent);
    // The pairings have the form that round_robin and schedule return, so their lists can be
    // passed straight in.
    m.def("play_matches", &play_matches, py::arg("names"), py::arg("pairings"), py::arg("minutes"),
          py::arg("jobs"), py::arg("budget_ms") = DEFAULT_BUDGET_MS,
          py::arg("load_budget") = DEFAULT_LOAD_SECONDS, py::arg("unconfined") = false,
          py::arg("time_bank") = DEFAULTS.time_bank_percent, py::arg("progress") = py::none());
    m.def("check_minutes", &checked_minutes, py::arg("minutes"));
    m.def("frames_in", &frames_in, py::arg("minutes"));
    m.attr("frames_per_second") = physics::FRAMES_PER_SECOND;
    m.def("check_seeds", &seeds_from, py::arg("seeds"));
    m.def(
        "round_robin",
        [](std::size_t entrants, const std::vector<std::uint32_t>& seeds) {
            std::vector<PairingTuple> out;
            for (const sandlark::Pairing& p : sandlark::round_robin(entrants, seeds)) {
                out.emplace_back(p.left, p.right, p.seed);
            }
            return out;
        },
        py::arg("entrants"), py::arg("seeds"));
    m.def(
        "schedule",
        [](const std::vector<std::size_t>& entrants, const std::vector<std::size_t>& opponents,
           const std::vector<std::uint32_t>& seeds, const std::string& sides) {
            // The throw stands as the last operand of the conditional: it has no value, so the
            // whole expression keeps the type Sides, and an unknown word never reaches schedule.
            const sandlark::Sides chosen = sides == "both"          ? sandlark::Sides::both
                                           : sides == "alternating" ? sandlark::Sides::alternating
                                           : sides == "as_given"
                                               ? sandlark::Sides::as_given
                                               : throw py::value_error(
                                                     "sides: 'as_given', 'both' or "
                                                     "'alternating', not '" +
                                                     sides + "'");
            std::vector<PairingTuple> out;
            for (const sandlark::Pairing& p :
                 sandlark::schedule(entrants, opponents, seeds, chosen)) {
                out.emplace_back(p.left, p.right, p.seed);
            }
            return out;
        },
        py::arg("entrants"), py::arg("opponents"), py::arg("seeds"), py::arg("sides"));
    m.def(
        "standings",
        [](const std::vector<std::string>& names, const std::vector<ResultTuple>& results) {
            py::list out;
            // The list keeps the order in which rank gives the standings, and s.entrant is the
            // index into `names` that the results used.
            for (const sandlark::Standing& s :
                 sandlark::rank(names.size(), rows_from(names.size(), results))) {
                py::dict d;
                d["controller"] = names[s.entrant];
                d["head_to_heads_won"] = s.head_to_heads_won;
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
    // The one rule for a share's interval, the seed as the unit (sandlark.evaluate's too).
    const auto interval_tuple = [](const sandlark::Interval& i) {
        return std::tuple{i.value, i.low, i.high};
    };
    // The helper is captured by copy because the bound function lives on after bind_tournament
    // returns; a reference to the local lambda would dangle.
    m.def(
        "share_interval",
        [interval_tuple](std::vector<double> won, std::vector<double> lost) {
            return interval_tuple(sandlark::share_interval({std::move(won), std::move(lost)}));
        },
        py::arg("won"), py::arg("lost"));
    m.def(
        "paired_difference",
        [interval_tuple](std::vector<double> won_a, std::vector<double> lost_a,
                         std::vector<double> won_b, std::vector<double> lost_b) {
            return interval_tuple(sandlark::paired_difference(
                {std::move(won_a), std::move(lost_a)}, {std::move(won_b), std::move(lost_b)}));
        },
        py::arg("won_a"), py::arg("lost_a"), py::arg("won_b"), py::arg("lost_b"));
    m.def(
        "tournament_table",
        [](const std::vector<std::string>& names, const std::vector<ResultTuple>& results) {
            return sandlark::tournament_table(names, rows_from(names.size(), results));
        },
        py::arg("names"), py::arg("results"));
    m.def(
        "check_controller",
        [](const std::string& name, double load_seconds, bool unconfined) {
            // The controller is really loaded, under the given load budget, and then dropped; only
            // its name is returned. The answer budget is the default one, as no match is played.
            return load_named(name, sandbox_settings(DEFAULT_BUDGET_MS, load_seconds, unconfined))
                .name;
        },
        py::arg("name"), py::arg("load_budget") = DEFAULT_LOAD_SECONDS,
        py::arg("unconfined") = false);
    m.def(
        "check_distinct_names",
        [](const std::vector<std::string>& given, const std::vector<std::string>& names) {
            try {
                check_distinct_names(given, names);
            } catch (const ControllerError& error) {
                // Only a ControllerError is turned into ValueError; when the check passes, Python
                // gets None.
                throw py::value_error(error.what());
            }
        },
        py::arg("given"), py::arg("names"));
}

}  // namespace python_module
