// Time-series diagnostics: the time index, its frequency, step irregularity,
// grid coverage and history, the base time-series quality, and per target the
// ADF p-value, autocorrelations at the frequency's lags and the seasonality
// strength (EDA._canonical_time_lags, _autocorr_at_lags, _seasonality_strength).
#include "analysis.h"

#include <array>
#include <initializer_list>

namespace corvane::engine {
namespace {

py::list lag_list(std::initializer_list<int> lags) {
    py::list out;
    for (int lag : lags) append(out, integer(lag));
    return out;
}

// These lags are used when freq is empty or not recognised.
py::list default_lags() { return lag_list({1, 7, 12, 24, 30, 52}); }

py::object canonical_time_lags(Call& call) {
    py::handle freq = call.arg(1);
    // An inferred frequency of None or an empty string takes the default lags.
    if (!truthy(freq)) return default_lags();
    py::object upper = call_method(freq, "upper"_t);
    // Only the prefix of the upper-cased alias decides, so "h" and "H" match alike. The second lag
    // of each list is the season length run_timeseries uses; for example, "D" gives 7.
    auto starts = [&](py::handle prefix) { return truthy(call_method(upper, "startswith"_t, prefix)); };
    if (starts("H"_t)) return lag_list({1, 24, 168, 720, 8760});
    if (starts("D"_t)) return lag_list({1, 7, 30, 365});
    if (starts("W"_t)) return lag_list({1, 4, 13, 26, 52});
    if (starts("M"_t)) return lag_list({1, 6, 12, 24});
    if (starts("Q"_t)) return lag_list({1, 4, 8});
    if (starts("A"_t) || starts("Y"_t)) return lag_list({1});
    return default_lags();
}

py::object autocorr_at_lags(Call& call) {
    py::handle series = call.arg(1), lags = call.arg(2);
    py::object values = py::getattr(astype_float(series), "values"_t);
    values = item(values, invoke(call.global_attr("np"_t, "isfinite"_t), values));
    // Fewer than 10 finite values make every requested lag NaN.
    if (length(values) < 10) {
        py::dict undefined;  // {lag: np.nan for lag in lags}
        for (py::handle lag : lags) set_item(undefined, lag, call.global_attr("np"_t, "nan"_t));
        return undefined;
    }
    py::object s = invoke(call.global_attr("pd"_t, "Series"_t), values);
    py::dict out;
    for (py::handle lag : lags) {
        // A lag whose autocorrelation raises gets NaN for that lag alone, and the other lags still
        // get computed.
        py::object r = guarded([&]() { return to_float(s.attr("autocorr")(py::arg("lag") = lag)); },
                               [&]() { return call.global_attr("np"_t, "nan"_t); });
        set_item(out, lag, r);
    }
    return out;
}

py::object seasonality_strength(Call& call) {
    py::list magnitudes;
    for (py::handle v : call_method(call.arg(1), "values"_t))
        if (eq(v, v)) append(magnitudes, absolute(v));
    // An empty map, or one with only NaN values, gives 0.0.
    if (length(magnitudes) == 0) return number(0.0);
    return to_float(invoke(call.global_attr("np"_t, "nanmax"_t), magnitudes));
}

const FunctionDecl canonical_time_lags_decl{"_canonical_time_lags", {{"self"}, {"freq"}}, canonical_time_lags, nullptr, true};
const FunctionDecl autocorr_at_lags_decl{"_autocorr_at_lags", {{"self"}, {"series"}, {"lags"}}, autocorr_at_lags, nullptr, true};
const FunctionDecl seasonality_strength_decl{"_seasonality_strength", {{"self"}, {"ac_map"}}, seasonality_strength, nullptr, true};

// ---- the stage --------------------------------------------------------------

// The frame indexed by its time stamps and sorted by them, or None.
py::object time_indexed_frame(const Analysis& a) {
    py::handle datetime_col = a.opt.datetime_col;
    // A named datetime_col that is present takes priority; if sorting or indexing by it raises,
    // the result is None, and the existing index is not tried.
    if (truthy(datetime_col) && contains(a.columns(), datetime_col)) {
        return guarded(
            [&]() { return call_method(call_method(a.df, "sort_values"_t, datetime_col), "set_index"_t, datetime_col); },
            []() { return py::none(); });
    }
    // isinstance(df.index, pd.DatetimeIndex)
    py::object index = py::getattr(a.df, "index"_t);
    // Otherwise an existing DatetimeIndex is sorted; any other index gives None, which turns off
    // the time-series checks.
    if (py::isinstance(index, a.pd_attr("DatetimeIndex"_t))) return call_method(a.df, "sort_index"_t);
    return py::none();
}

// ts_df.index, read at each use.
py::object ts_index(const Analysis& a) { return py::getattr(a.ts_df, "index"_t); }

// The share of steps between consecutive stamps that differ from the most
// common (and, among equally common, shortest) step.
py::object irregular_share_of(const Analysis& a) {
    py::object steps = call_method(call_method(call_method(ts_index(a), "to_series"_t), "diff"_t), "dropna"_t);
    // With a single stamp there are no steps, so the share is 0.0. For example, steps of 1h, 1h,
    // 1h and 2h give 0.25.
    if (length(steps) == 0) return number(0.0);
    py::object reference = item(py::getattr(call_method(steps, "mode"_t), "iloc"_t), integer(0));
    return to_float(call_method(rich_compare(steps, reference, Py_NE), "mean"_t));
}

// 1.0 minus the distinct stamps over the stamps of the full grid at
// `inferred`; what an ordinary exception leaves is the caller's.
py::object grid_missing_share(const Analysis& a, py::handle inferred) {
    // pd.date_range(ts_df.index.min(), ts_df.index.max(), freq=inferred)
    py::object date_range = a.pd_attr("date_range"_t);
    py::object first = call_method(ts_index(a), "min"_t);
    py::object last = call_method(ts_index(a), "max"_t);
    py::object grid = date_range(first, last, py::arg("freq") = inferred);
    py::object distinct = integer(length(call_method(ts_index(a), "unique"_t)));
    py::object max = a.bi("max"_t);
    // Repeated stamps count once, and max(1, ...) guards against an empty grid; for example, 90
    // distinct stamps on a 100-stamp grid give 0.1.
    py::object covered = truediv(distinct, invoke(max, integer(1), integer(length(grid))));
    return to_float(sub(number(1.0), covered));
}

// The per-target entry: ADF p-value, autocorrelations and seasonality strength.
py::dict target_series_tests(const Analysis& a, py::handle inferred, py::handle tgt) {
    py::object pvalue = py::none();
    py::object ac_map = py::dict();
    py::object strength = number(0.0);

    py::object column = call_method(a.ts_df, "get"_t, tgt);
    py::object y;
    Py_ssize_t n_values = 0;  // a target that the time index took counts as a series without values
    if (!is_none(column)) {
        y = call_method(a.to_numeric(column), "dropna"_t);
        n_values = length(y);
    }
    // With fewer than 20 values, the entry keeps None, an empty dict and 0.0.
    if (n_values >= 20) {
        // The None test and the call each read _adfuller.
        if (!is_none(a.global("_adfuller"_t))) {
            // Index 1 of the adfuller result is the p-value; if the call raises, the p-value stays
            // None.
            pvalue = guarded(
                [&]() { return to_float(item(a.global("_adfuller"_t)(y, py::arg("autolag") = "AIC"), integer(1))); },
                []() { return py::none(); });
        }
        py::object lags = call_method(a.self, "_canonical_time_lags"_t, inferred);
        // ac_map and strength are set only after both calls succeed, so a failure leaves both at
        // their defaults together.
        guarded(
            [&]() {
                py::object autocorr = call_method(a.self, "_autocorr_at_lags"_t, y, lags);
                py::object seasonality = call_method(a.self, "_seasonality_strength"_t, autocorr);
                ac_map = autocorr;
                strength = seasonality;
            },
            []() {});
    }
    py::dict entry;
    entry["adfuller_pvalue"_t] = pvalue;
    entry["autocorr_at_lags"_t] = ac_map;
    entry["seasonality_strength_abs"_t] = strength;
    return entry;
}

}  // namespace

void run_timeseries(Analysis& a) {
    // Each call resets ts_df, the base quality and the details first, so an early return leaves
    // nothing from an earlier call.
    a.ts_df = time_indexed_frame(a);
    a.ts_base_quality = number(1.0);
    a.ts_details = py::dict();
    // With no time index, or an empty one, the base quality is 1.0 and the details are an empty
    // dict.
    if (is_none(a.ts_df) || length(ts_index(a)) == 0) return;

    py::object inferred;
    if (truthy(a.opt.freq)) {
        // A frequency given in the options is used as is, without checking it against the stamps.
        inferred = py::reinterpret_borrow<py::object>(a.opt.freq);
    } else {
        py::object infer_freq = a.pd_attr("infer_freq"_t);
        inferred = invoke(infer_freq, ts_index(a));
    }
    py::object irregular_share = number(0.0);
    py::object missing_ts_share = number(0.0);
    // Irregularity is measured only when no frequency is known, and the missing share on the grid
    // only when one is; an empty string skips both.
    if (is_none(inferred)) irregular_share = irregular_share_of(a);
    if (truthy(inferred)) {
        // Both the grid and the distinct count must succeed for the share to change.
        missing_ts_share = guarded([&]() { return grid_missing_share(a, inferred); }, []() { return number(0.0); });
    }

    py::object periods = integer(length(call_method(ts_index(a), "unique"_t)));
    py::object season_lags = call_method(a.self, "_canonical_time_lags"_t, inferred);
    // The season length is the second canonical lag; for example, daily data gives 7, so enough
    // history needs max(24, 21) = 24 distinct stamps, while hourly data gives 24 and needs 72.
    py::object season_len = length(season_lags) > 1 ? item(season_lags, integer(1)) : integer(1);
    // periods >= _bi.max(24, 3 * season_len)
    py::object max = a.bi("max"_t);
    const bool enough_hist = ge(periods, invoke(max, integer(24), mul(integer(3), season_len)));

    py::object q = number(1.0);
    // For example, an irregular share of 0.5, no missing share and too little history give 1 - 0.2
    // - 0 - 0.2 = 0.6.
    q = sub(q, mul(number(0.4), a.pct(irregular_share)));
    q = sub(q, mul(number(0.3), a.pct(missing_ts_share)));
    if (!enough_hist) q = sub(q, number(0.2));
    a.ts_base_quality = a.pct(q);

    py::dict per_target_ts;
    // Every target gets an entry, even one that ts_df lacks as a column.
    for (py::handle tgt : a.target_cols) set_item(per_target_ts, tgt, target_series_tests(a, inferred, tgt));

    a.ts_details["freq_inferred"_t] = inferred;
    a.ts_details["irregular_share"_t] = irregular_share;
    a.ts_details["missing_ts_share"_t] = missing_ts_share;
    a.ts_details["unique_periods"_t] = to_int(periods);
    a.ts_details["enough_history"_t] = py::bool_(enough_hist);
    // per_target is None when there are no targets, and the truthy tests in the recommendations
    // and scoring then treat it as absent.
    a.ts_details["per_target"_t] = length(per_target_ts) > 0 ? py::object(per_target_ts) : py::none();
}

void add_timeseries_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object integers = t.list(t("int"));
    py::object lag_map = t.dict(t("int"), t("float"));
    // freq is annotated as an optional str, and the lags as a list of int.
    add_method(ns, canonical_time_lags_decl, cls,
               ordered_dict({{"freq", t.optional(t("str"))}, {"return", integers}}));
    add_method(ns, autocorr_at_lags_decl, cls,
               ordered_dict({{"series", py::str("pd.Series")}, {"lags", integers}, {"return", lag_map}}));
    add_method(ns, seasonality_strength_decl, cls, ordered_dict({{"ac_map", lag_map}, {"return", t("float")}}));
}

}  // namespace corvane::engine
