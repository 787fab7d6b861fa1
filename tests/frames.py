"""A matrix of small input frames and options for differential engine tests.

``sample_frames()`` returns ``(id, DataFrame, options)`` triples; ``options``
are the keyword arguments of ``eda_report_and_score``.  Every frame is built
anew on each call from fixed seeds (a local ``numpy.random.default_rng``, never
numpy's global random state).  Most have at most 400 rows; the few of
``_size_frames`` go past the limits of the steps (the 8000-row sample of the
numeric relevance, the size and cardinality thresholds, the default feature
caps), so that every size-dependent branch is taken.  A test over all of them
runs in seconds.

Frames whose id starts with ``raises-`` make the call fail; ``EXPECTED_ERRORS``
maps each of them to the exception type the engine (and the reference model)
raises for it.

``frame_state(df)`` and ``assert_frame_unchanged(df, state)`` check that a
call left a frame exactly as it was.
"""
import copy

import numpy as np
import pandas as pd

EXPECTED_ERRORS = {
    "raises-list-cells": TypeError,
    "raises-duplicate-labels": ValueError,
    "raises-frozenset-target": TypeError,
    "raises-dict-target": TypeError,
    "raises-two-stamps-no-freq": ValueError,
    "raises-datetime-col-numbers-no-freq": TypeError,
    "raises-datetime-col-text-irregular": TypeError,
    "raises-freq-offset-object": AttributeError,
    "raises-max-cat-float": TypeError,
    "raises-max-mi-none": TypeError,
}


def frame_state(df):
    """What a call must leave unchanged: values, labels, index, dtypes, flags, attrs."""
    return {
        "copy": df.copy(deep=True),
        "index": df.index,
        "index_copy": df.index.copy(deep=True),
        "columns": df.columns,
        "columns_copy": df.columns.copy(deep=True),
        "dtypes": df.dtypes.copy(),
        "flags": df.flags.allows_duplicate_labels,
        "attrs": copy.deepcopy(df.attrs),
    }


def assert_frame_unchanged(df, before):
    pd.testing.assert_frame_equal(df, before["copy"])
    assert df.index is before["index"] and df.columns is before["columns"]
    pd.testing.assert_index_equal(df.index, before["index_copy"], exact=True)
    pd.testing.assert_index_equal(df.columns, before["columns_copy"], exact=True)
    pd.testing.assert_series_equal(df.dtypes, before["dtypes"])
    assert df.flags.allows_duplicate_labels is before["flags"]
    assert df.attrs == before["attrs"]


def _rng(seed):
    return np.random.default_rng(seed)


def _mixed(n, seed=0):
    """A mixed frame of n rows with a numeric target 'y'."""
    r = _rng(seed)
    x1 = r.normal(size=n)
    x2 = r.normal(size=n) * 100.0
    y = 2.0 * x1 + r.normal(scale=0.5, size=n)
    return pd.DataFrame(
        {
            "x1": x1,
            "x2": x2,
            "n_int": r.integers(0, 50, size=n),
            "flag": r.integers(0, 2, size=n).astype(bool),
            "city": r.choice(["a", "b", "c", "d"], size=n),
            "y": y,
        }
    )


def _basic_frames():
    out = []
    out.append(("empty", pd.DataFrame(), {}))
    out.append(("empty-target", pd.DataFrame(), {"target": "y"}))
    out.append(("rows-no-cols", pd.DataFrame(index=range(5)), {}))
    out.append(
        (
            "cols-no-rows",
            pd.DataFrame(
                {
                    "a": pd.Series([], dtype=float),
                    "b": pd.Series([], dtype=object),
                    "c": pd.Series([], dtype="category"),
                }
            ),
            {"target": "a"},
        )
    )
    out.append(
        (
            "one-row",
            pd.DataFrame({"x": [1.5], "s": ["a"], "y": [2.0]}),
            {"target": "y"},
        )
    )
    out.append(
        (
            "two-rows",
            pd.DataFrame({"x": [1.5, 2.5], "s": ["a", None], "y": [2.0, 0.0]}),
            {"target": "y"},
        )
    )
    out.append(
        (
            "one-column",
            pd.DataFrame({"only": np.arange(25, dtype=float)}),
            {},
        )
    )
    out.append(("only-target-column", pd.DataFrame({"y": np.arange(25, dtype=float) ** 2}), {"target": "y"}))
    out.append(("mixed-25-no-target", _mixed(25, 1), {}))
    out.append(("mixed-25-target", _mixed(25, 2), {"target": "y"}))
    out.append(("mixed-300-target", _mixed(300, 3), {"target": "y"}))
    return out


def _dtype_frames():
    out = []
    n = 25
    r = _rng(10)
    floats = r.normal(size=n)
    floats[[2, 5]] = np.nan
    floats[7] = np.inf
    floats[9] = -np.inf
    allnan = np.full(n, np.nan)
    out.append(
        (
            "float-nan-inf",
            pd.DataFrame(
                {
                    "f": floats,
                    "allnan": allnan,
                    "i": np.arange(n),
                    "only_inf": np.where(np.arange(n) % 2 == 0, np.inf, -np.inf),
                    "y": r.normal(size=n),
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "inf-range",
            pd.DataFrame({"a": [1.0, 2.0, np.inf] * 3, "b": [1.0, 2.0, 3.0] * 3}),
            {},
        )
    )
    out.append(
        (
            "all-inf-ranges",
            pd.DataFrame({"a": [1.0, np.inf] * 4, "b": [-np.inf, 0.0] * 4}),
            {},
        )
    )
    out.append(
        (
            "int-bool",
            pd.DataFrame(
                {
                    "i": r.integers(-5, 5, size=n),
                    "b": r.integers(0, 2, size=n).astype(bool),
                    "u8": r.integers(0, 255, size=n).astype(np.uint8),
                    "f32": r.normal(size=n).astype(np.float32),
                    "y": r.normal(size=n),
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "nullable",
            pd.DataFrame(
                {
                    "I": pd.array([1, None, 3, 4, 5, None, 7, 8, 9, 10] * 2, dtype="Int64"),
                    "F": pd.array([1.5, None, 2.5, 3.0, None, 0.5, 1.0, 2.0, 3.0, 4.0] * 2, dtype="Float64"),
                    "B": pd.array([True, None, False, True, False, True, None, False, True, True] * 2, dtype="boolean"),
                    "S": pd.array(["a", None, "b", "a", "c", "b", "a", None, "c", "a"] * 2, dtype="string"),
                    "y": np.linspace(0.0, 1.0, 20),
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "nullable-no-na",
            pd.DataFrame(
                {
                    "I": pd.array(list(range(20)), dtype="Int64"),
                    "F": pd.array([float(v) / 3 for v in range(20)], dtype="Float64"),
                    "y": pd.array(list(range(20, 0, -1)), dtype="Int64"),
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "nullable-targets",
            pd.DataFrame(
                {
                    "x": np.arange(20.0),
                    "yF": pd.array([None] + [float(v) for v in range(19)], dtype="Float64"),
                    "yB": pd.array([True, False] * 10, dtype="boolean"),
                }
            ),
            {"target": ["yF", "yB"]},
        )
    )
    out.append(
        (
            "nullable-int-target-with-na",
            pd.DataFrame({"x": np.arange(20.0), "y": pd.array([None] + list(range(19)), dtype="Int64")}),
            {"target": "y"},
        )
    )
    cat = pd.Categorical(["lo", "mid", "hi", None, "mid"] * 5, categories=["lo", "mid", "hi", "unused"])
    out.append(
        (
            "category",
            pd.DataFrame(
                {
                    "cat": cat,
                    "cat_int": pd.Categorical([1, 2, 3, 1, 2] * 5),
                    "y": np.arange(25.0) % 7,
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "object-mixed",
            pd.DataFrame(
                {
                    "mix": [1, "a", None, 2.5, "b", 3, None, "a", 1, "c"] * 3,
                    "numtext": ["1", "2", "x", "4", None, "6", "7", "8", "9", "10"] * 3,
                    "y": np.arange(30.0),
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "object-tuples",
            pd.DataFrame({"t": [(1, 2), (3, 4), None, (1, 2)] * 5, "y": np.arange(20.0)}),
            {"target": "y"},
        )
    )
    naive = pd.Series(pd.date_range("2021-01-01", periods=n, freq="D"))
    naive[[3, 4]] = pd.NaT
    aware = pd.Series(pd.date_range("2021-01-01", periods=n, freq="h", tz="Europe/Paris"))
    aware[0] = pd.NaT
    td = pd.Series(pd.to_timedelta(np.arange(n), unit="min"))
    td[1] = pd.NaT
    out.append(
        (
            "datetimes-timedeltas",
            pd.DataFrame({"naive": naive, "aware": aware, "td": td, "y": np.arange(float(n))}),
            {"target": "y"},
        )
    )
    out.append(
        (
            "text-only",
            pd.DataFrame({"a": list("abcde") * 5, "b": list("aabbc") * 5}),
            {},
        )
    )
    return out


def _label_frames():
    out = []
    r = _rng(20)
    n = 25
    out.append(
        (
            "int-labels",
            pd.DataFrame({0: r.normal(size=n), 1: r.normal(size=n), 2: list("ab" * 12 + "c")}),
            {"target": [0]},
        )
    )
    out.append(
        (
            "float-labels",
            pd.DataFrame({0.5: r.normal(size=n), 1.5: r.normal(size=n)}),
            {"target": [1.5]},
        )
    )
    out.append(
        (
            "tuple-labels",
            pd.DataFrame(
                {("a", 1): r.normal(size=n), ("b", 2): r.normal(size=n), ("c", 3): list("xy" * 12 + "z")}
            ),
            {"target": [("a", 1)]},
        )
    )
    out.append(
        (
            "mixed-labels",
            pd.DataFrame(
                {
                    "s": r.normal(size=n),
                    7: r.normal(size=n),
                    2.5: r.normal(size=n),
                    ("t", 1): list("pq" * 12 + "r"),
                }
            ),
            {"target": ["s", 7]},
        )
    )
    out.append(
        (
            "target-like-names",
            pd.DataFrame(
                {
                    "Target_lag1": r.normal(size=n),
                    "relabelled": r.normal(size=n),
                    "y_true": r.normal(size=n),
                    "GROUND-TRUTH": r.normal(size=n),
                    "groundtruth": r.normal(size=n),
                    "ground truth": r.normal(size=n),
                    "ytrue": r.normal(size=n),
                    "label": r.normal(size=n),
                    "labels": r.normal(size=n),
                    "y": r.normal(size=n),
                }
            ),
            {"target": "y"},
        )
    )
    return out


def _redundancy_frames():
    out = []
    r = _rng(30)
    n = 25
    base = r.normal(size=n)
    withnan = base.copy()
    withnan[[1, 4]] = np.nan
    extra_nan = withnan.copy()
    extra_nan[6] = np.nan
    out.append(
        (
            "constant-duplicate",
            pd.DataFrame(
                {
                    "a": base,
                    "b": base.copy(),
                    "c": base.copy(),
                    "k": np.ones(n),
                    "k_nan": [np.nan] * n,
                    "k_txt": ["z"] * n,
                    "w": withnan,
                    "w2": withnan.copy(),
                    "w3": extra_nan,
                    "s": ["__NAN__", "x"] * 12 + ["x"],
                    "s2": [None, "x"] * 12 + ["x"],
                    "y": r.normal(size=n),
                }
            ),
            {"target": "y"},
        )
    )
    wide = pd.DataFrame({f"c{i:03d}": np.arange(5.0) for i in range(200)})
    out.append(("200-identical-columns", wide, {}))
    wider = pd.DataFrame({f"c{i:03d}": np.arange(5.0) for i in range(201)})
    out.append(("201-identical-columns", wider, {}))
    many_const = pd.DataFrame({f"k{i}": np.zeros(30) for i in range(25)})
    many_const["y"] = np.arange(30.0)
    out.append(("many-constant", many_const, {"target": "y"}))
    # duplicate search stops at a categorical column that cannot take the fill
    out.append(
        (
            "duplicate-search-stops",
            pd.DataFrame(
                {
                    "a": np.arange(6.0),
                    "a2": np.arange(6.0),
                    "cat": pd.Categorical(["x", None, "y", "x", "y", "x"]),
                    "b": np.arange(6.0) * 2,
                    "b2": np.arange(6.0) * 2,
                }
            ),
            {},
        )
    )
    return out


def _relevance_frames():
    out = []
    r = _rng(40)
    n = 120
    x = r.normal(size=n)
    wide = {f"f{i:02d}": r.normal(size=n) + (x if i % 3 == 0 else 0.0) for i in range(40)}
    wide["const"] = np.zeros(n)
    wide["cat1"] = r.choice(list("abcdefghij"), size=n)
    wide["cat2"] = np.where(x > 0, "pos", "neg")
    wide["y"] = x + r.normal(scale=0.1, size=n)
    wide["y2"] = -x
    df = pd.DataFrame(wide)
    out.append(("wide-120-two-targets", df, {"target": ["y", "y2"]}))
    out.append(("wide-max-mi-0", df, {"target": "y", "max_mi_features": 0}))
    out.append(("wide-max-mi-neg", df, {"target": "y", "max_mi_features": -1}))
    out.append(("wide-max-mi-2", df, {"target": "y", "max_mi_features": 2}))
    out.append(("wide-max-cat-0", df, {"target": "y", "max_cat_features": 0}))
    out.append(("wide-max-cat-1", df, {"target": "y", "max_cat_features": 1}))
    out.append(("wide-max-cat-none-no-target", df, {"max_cat_features": None}))

    # a missing feature value makes mutual information refuse: Spearman fallback
    n = 60
    f = r.normal(size=n)
    g = f.copy()
    g[3] = np.nan
    out.append(
        (
            "spearman-fallback",
            pd.DataFrame(
                {
                    "f": f,
                    "g": g,
                    "k": np.ones(n),
                    "h": r.normal(size=n),
                    "y": 3 * f + r.normal(size=n),
                }
            ),
            {"target": "y"},
        )
    )
    y_inf = r.normal(size=n)
    y_inf[5] = np.inf
    cat_a = r.choice(["a", "b", "c"], size=n).astype(object)
    cat_b = r.choice(["u", "v"], size=n).astype(object)
    cat_b[5] = None
    out.append(
        (
            "nan-correlation-ratio",
            pd.DataFrame({"ca": cat_a, "cb": cat_b, "cc": cat_a.copy(), "x": r.normal(size=n), "y": y_inf}),
            {"target": "y"},
        )
    )
    out.append(
        (
            "eta-exact",
            pd.DataFrame(
                {
                    "abc": ["a", "b", "c"] * 8,
                    "aab": ["a", "a", "b"] * 8,
                    "one": ["a"] + [None] * 23,
                    "y": [1.0, 2.0, 3.0] * 8,
                }
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "constant-target",
            pd.DataFrame({"c": list("ab") * 12, "x": np.arange(24.0), "y": np.full(24, 3.0)}),
            {"target": "y"},
        )
    )
    # leakage: a copy under a neutral name, a copy stored as float, a correlated feature
    n = 40
    yi = r.integers(0, 100, size=n)
    out.append(
        (
            "leakage",
            pd.DataFrame(
                {
                    "copy": yi.copy(),
                    "as_float": yi.astype(float),
                    "scaled": -2.0 * yi + 1.0,
                    "target_copy": yi.copy(),
                    "noise": r.normal(size=n),
                    "y": yi,
                }
            ),
            {"target": "y"},
        )
    )
    return out


def _target_frames():
    out = []
    r = _rng(50)
    n = 30
    df = pd.DataFrame(
        {
            "a": r.normal(size=n),
            "b": r.normal(size=n),
            "t": r.choice(["p", "q", "r"], size=n),
            "flag": r.integers(0, 2, size=n).astype(bool),
            "zeros": np.where(np.arange(n) % 3 == 0, 0.0, r.normal(size=n)),
        }
    )
    out.append(("targets-several", df, {"target": ["a", "b", "zeros"]}))
    out.append(("targets-repeated", df, {"target": ["a", "zz", "a"]}))
    out.append(("targets-tuple", df, {"target": ("b",)}))
    out.append(("targets-set-single", df, {"target": {"a"}}))
    out.append(("target-text", df, {"target": "t"}))
    out.append(("target-text-and-numeric", df, {"target": ["t", "a"]}))
    out.append(("target-bool", df, {"target": "flag"}))
    out.append(("targets-set-several", df, {"target": {"a", "b", "zeros"}}))
    when = df.assign(stamp=pd.date_range("2021-01-01", periods=n, freq="D"))
    out.append(("target-datetime-column", when, {"target": ["stamp", "a"]}))
    out.append(("target-absent", df, {"target": "nope"}))
    out.append(("target-absent-list", df, {"target": ["nope", "nada"]}))
    out.append(("target-empty-list", df, {"target": []}))
    out.append(
        (
            "target-numeric-text",
            pd.DataFrame({"x": np.arange(20.0), "y": [str(v) for v in range(19)] + ["oops"]}),
            {"target": "y"},
        )
    )
    out.append(
        (
            "zero-share",
            pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "y": [0.0, 0.0, np.nan, 5.0]}),
            {"target": "y"},
        )
    )
    out.append(("raises-frozenset-target", df, {"target": frozenset({"a"})}))
    out.append(("raises-dict-target", df, {"target": {"a": 1}}))
    return out


def _option_frames():
    out = []
    base = _mixed(40, 60)
    base["x1_copy"] = base["x1"] * 2.0 + 1.0
    for method in ("pearson", "kendall", "spearman", "bogus", None):
        out.append((f"corr-{method}", base, {"target": "y", "corr_method": method}))

    def half(a, b):
        return 0.5

    out.append(("corr-callable", base, {"corr_method": half}))
    out.append(("raises-max-cat-float", base, {"max_cat_features": 80.0}))
    out.append(("raises-max-mi-none", base, {"target": "y", "max_mi_features": None}))
    return out


def _time_frames():
    out = []
    r = _rng(70)

    n = 100
    idx = pd.date_range("2022-01-01", periods=n, freq="h")
    hourly = pd.DataFrame(
        {"y": np.sin(np.arange(n) / 4.0) + r.normal(scale=0.1, size=n), "x": r.normal(size=n)}, index=idx
    )
    out.append(("hourly-index-target", hourly, {"target": "y"}))
    out.append(("hourly-index-no-target", hourly, {}))
    out.append(("hourly-index-freq-D", hourly, {"target": "y", "freq": "D"}))
    out.append(("hourly-71", hourly.iloc[:71], {"target": "y"}))
    out.append(("hourly-index-unsorted", hourly.sample(frac=1.0, random_state=1), {"target": "y"}))

    days = pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20])
    daily_gaps = pd.DataFrame({"y": r.normal(size=len(days)).cumsum(), "x": r.normal(size=len(days))}, index=days)
    out.append(("daily-gaps", daily_gaps, {"target": "y"}))
    out.append(("daily-gaps-freq-D", daily_gaps, {"target": "y", "freq": "D"}))
    out.append(("daily-gaps-freq-H", daily_gaps, {"target": "y", "freq": "H"}))
    out.append(("daily-gaps-freq-bad", daily_gaps, {"target": "y", "freq": "not-a-freq"}))

    dup = pd.DatetimeIndex(list(pd.date_range("2022-03-01", periods=20, freq="D")) * 2)
    out.append(
        (
            "duplicated-index",
            pd.DataFrame({"y": np.arange(40.0), "x": r.normal(size=40)}, index=dup),
            {"target": "y"},
        )
    )
    out.append(
        (
            "single-stamp-freq-D",
            pd.DataFrame({"y": [1.0]}, index=pd.DatetimeIndex(["2022-01-01"])),
            {"target": "y", "freq": "D"},
        )
    )
    out.append(
        (
            "empty-datetime-index",
            pd.DataFrame({"y": pd.Series([], dtype=float)}, index=pd.DatetimeIndex([])),
            {"target": "y"},
        )
    )
    out.append(
        (
            "raises-two-stamps-no-freq",
            pd.DataFrame({"y": [1.0, 2.0]}, index=pd.date_range("2022-01-01", periods=2, freq="D")),
            {"target": "y"},
        )
    )
    out.append(
        (
            "raises-freq-offset-object",
            daily_gaps,
            {"target": "y", "freq": pd.offsets.Day()},
        )
    )

    n = 60
    stamps = pd.Series(pd.date_range("2023-01-01", periods=n, freq="D"))
    dcol = pd.DataFrame(
        {
            "when": stamps.sample(frac=1.0, random_state=2).to_numpy(),
            "y": r.normal(size=n).cumsum(),
            "x": r.normal(size=n),
        },
        index=pd.date_range("2000-01-01", periods=n, freq="h"),
    )
    out.append(("datetime-col", dcol, {"target": "y", "datetime_col": "when"}))
    out.append(("datetime-col-is-target", dcol, {"target": ["when", "y"], "datetime_col": "when"}))
    out.append(("datetime-col-absent-uses-index", dcol, {"target": "y", "datetime_col": "nope"}))
    with_nat = dcol.copy()
    with_nat.loc[with_nat.index[5], "when"] = pd.NaT
    out.append(("datetime-col-with-nat", with_nat, {"target": "y", "datetime_col": "when"}))
    out.append(
        (
            "datetime-col-unsortable",
            pd.DataFrame({"when": [1, "a", 2.5, None] * 6, "y": np.arange(24.0)}),
            {"target": "y", "datetime_col": "when"},
        )
    )
    out.append(
        (
            "datetime-col-text-regular",
            pd.DataFrame(
                {
                    "when": [d.strftime("%Y-%m-%d") for d in pd.date_range("2023-01-01", periods=30, freq="D")],
                    "y": r.normal(size=30),
                }
            ),
            {"target": "y", "datetime_col": "when"},
        )
    )
    out.append(
        (
            "raises-datetime-col-text-irregular",
            pd.DataFrame(
                {
                    "when": ["2023-01-01", "2023-01-02", "2023-01-05", "2023-01-06", "2023-01-09"] * 5,
                    "y": r.normal(size=25),
                }
            ),
            {"target": "y", "datetime_col": "when"},
        )
    )
    out.append(
        (
            "raises-datetime-col-numbers-no-freq",
            pd.DataFrame({"when": np.arange(30) * 3, "y": r.normal(size=30)}),
            {"target": "y", "datetime_col": "when"},
        )
    )
    out.append(
        (
            "datetime-col-numbers-freq-D",
            pd.DataFrame({"when": np.arange(30) * 3, "y": r.normal(size=30)}),
            {"target": "y", "datetime_col": "when", "freq": "D"},
        )
    )
    n = 400
    idx = pd.date_range("2021-03-01", periods=n, freq="h")
    long_hourly = pd.DataFrame(
        {
            "y": np.sin(np.arange(n) * 2 * np.pi / 24) + r.normal(scale=0.3, size=n),
            "trend": np.arange(n) * 0.01 + r.normal(size=n),
            "flag": np.arange(n) % 24 < 12,
            "x": r.normal(size=n),
        },
        index=idx,
    )
    out.append(("hourly-400-targets", long_hourly, {"target": ["y", "trend", "flag"]}))
    aware_idx = pd.date_range("2022-06-01", periods=50, freq="D", tz="UTC")
    out.append(
        (
            "tz-aware-index",
            pd.DataFrame({"y": r.normal(size=50).cumsum()}, index=aware_idx),
            {"target": "y"},
        )
    )
    out.append(
        (
            "short-target-19",
            pd.DataFrame(
                {"y": [float(v) for v in range(19)] + [np.nan] * 11, "s": ["t"] * 30},
                index=pd.date_range("2022-01-01", periods=30, freq="D"),
            ),
            {"target": "y"},
        )
    )
    out.append(
        (
            "few-finite-target",
            pd.DataFrame(
                {"y": [1.0, 2.0, 3.0, 4.0, 5.0] + [np.inf] * 20},
                index=pd.date_range("2022-01-01", periods=25, freq="D"),
            ),
            {"target": "y"},
        )
    )
    weekly = pd.date_range("2020-01-05", periods=80, freq="W-SUN")
    out.append(
        (
            "weekly-trend",
            pd.DataFrame({"y": np.arange(80.0) ** 1.5 + r.normal(size=80), "z": r.normal(size=80)}, index=weekly),
            {"target": ["y", "z"]},
        )
    )
    monthly = pd.date_range("2000-01-31", periods=40, freq="ME")
    out.append(
        (
            "monthly-index",
            pd.DataFrame({"y": r.normal(size=40)}, index=monthly),
            {"target": "y"},
        )
    )
    return out


def _size_frames():
    out = []
    r = _rng(80)
    n = 9000  # above 8000: the relevance works on a sample of 8000 rows
    x = r.normal(size=n)
    out.append(
        (
            "sampled-9000",
            pd.DataFrame(
                {
                    "x1": x,
                    "x2": r.normal(size=n) * 10.0,
                    "n_int": r.integers(0, 50, size=n),
                    "city": r.choice(["a", "b", "c", "d"], size=n),
                    "code": [f"k{v}" for v in r.integers(0, 1500, size=n)],  # over 1000 levels, under 10000 rows
                    "y": 2.0 * x + r.normal(scale=0.5, size=n),
                }
            ),
            {"target": "y"},
        )
    )
    n = 12000  # 10000 rows and more, and a text column of over 10000 levels
    out.append(
        (
            "rows-12000-unique-text",
            pd.DataFrame({"id": [f"r{i}" for i in range(n)], "v": r.normal(size=n)}),
            {},
        )
    )
    n = 50000  # the largest size class
    out.append(("rows-50000", pd.DataFrame({"a": r.normal(size=n), "b": r.integers(0, 9, size=n)}), {}))
    # past the default caps: 70 numeric features (60 measured) and 100 categorical columns (80 measured)
    n = 30
    wide = {f"f{i:02d}": r.normal(size=n) for i in range(70)}
    wide.update({f"c{i:03d}": r.choice(["u", "v", "w"], size=n) for i in range(100)})
    wide["y"] = r.normal(size=n)
    out.append(("default-caps-wide", pd.DataFrame(wide), {"target": "y"}))
    return out


def _raising_frames():
    out = []
    out.append(
        (
            "raises-list-cells",
            pd.DataFrame({"l": [[1], [2], [1]], "y": [1.0, 2.0, 3.0]}),
            {"target": "y"},
        )
    )
    dup = pd.DataFrame([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], columns=["a", "a"])
    out.append(("raises-duplicate-labels", dup, {}))
    return out


def sample_frames():
    """Returns a list of (id, DataFrame, options) covering the engine's inputs."""
    frames = (
        _basic_frames()
        + _dtype_frames()
        + _label_frames()
        + _redundancy_frames()
        + _relevance_frames()
        + _target_frames()
        + _option_frames()
        + _time_frames()
        + _size_frames()
        + _raising_frames()
    )
    ids = [fid for fid, _df, _opts in frames]
    assert len(ids) == len(set(ids)), "frame ids must be unique"
    return frames

