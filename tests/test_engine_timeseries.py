"""Time-series diagnostics: time index, frequency, irregularity, coverage, history, per-target tests."""
import math

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA
from helpers import AdfStub, daily, run

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")
INF = float("inf")
DEFAULT_LAGS = [1, 7, 12, 24, 30, 52]
SECTION_KEYS = ["freq_inferred", "irregular_share", "missing_ts_share", "unique_periods", "enough_history",
                "per_target"]
NO_RESULTS = {"adfuller_pvalue": None, "autocorr_at_lags": {}, "seasonality_strength_abs": 0.0}


def ts(df, eda=None, **options):
    return run(df, eda, **options)["time_series"]


def indexed(index, **columns):
    index = pd.DatetimeIndex(index)
    if not columns:
        columns = {"v": np.arange(float(len(index)))}
    return pd.DataFrame(columns, index=index)


@pytest.fixture
def adf(monkeypatch):
    def install(pvalue=0.05):
        stub = AdfStub(pvalue)
        monkeypatch.setattr(corvane, "_adfuller", stub)
        return stub

    return install


# ---- _canonical_time_lags, _autocorr_at_lags, _seasonality_strength ----------------------


@pytest.mark.parametrize(
    "freq, lags",
    [
        (None, DEFAULT_LAGS), ("", DEFAULT_LAGS), ("h", [1, 24, 168, 720, 8760]), ("H", [1, 24, 168, 720, 8760]),
        ("D", [1, 7, 30, 365]), ("d", [1, 7, 30, 365]), ("W-SUN", [1, 4, 13, 26, 52]), ("w", [1, 4, 13, 26, 52]),
        ("MS", [1, 6, 12, 24]), ("ME", [1, 6, 12, 24]), ("min", [1, 6, 12, 24]), ("QS-OCT", [1, 4, 8]),
        ("q", [1, 4, 8]), ("AS-JAN", [1]), ("YS", [1]), ("y", [1]), ("B", DEFAULT_LAGS), ("S", DEFAULT_LAGS),
        ("T", DEFAULT_LAGS), ("L", DEFAULT_LAGS), ("not-a-freq", DEFAULT_LAGS), (0, DEFAULT_LAGS),
    ],
)
def test_canonical_time_lags(freq, lags):
    got = EDA()._canonical_time_lags(freq)
    assert type(got) is list and got == lags


def test_canonical_time_lags_returns_a_new_list_each_time():
    eda = EDA()
    first = eda._canonical_time_lags("D")
    first.append(99)
    assert eda._canonical_time_lags("D") == [1, 7, 30, 365]
    assert eda._canonical_time_lags(None) is not eda._canonical_time_lags(None)


@pytest.mark.parametrize("freq", [pd.offsets.Day(), 5, ["D"]])
def test_canonical_time_lags_of_a_truthy_non_text(freq):
    with pytest.raises(AttributeError):
        EDA()._canonical_time_lags(freq)


@pytest.mark.parametrize(
    "values, lags, expected",
    [
        (np.arange(10.0), [1, 2], {1: 1.0, 2: 1.0}),
        ([1.0, -1.0] * 5, [2, 1], {2: 1.0, 1: -1.0}),
        (np.arange(10.0), [9, 10, 50], {9: NAN, 10: NAN, 50: NAN}),
        ([1.0, -1.0] * 5 + [NAN, INF, -INF], [1], {1: -1.0}),
        ([1.0, INF, -1.0, NAN, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0], [1], {1: -1.0}),  # gaps close up
        ([1.0] * 9 + [INF] * 20, [1, 7], {1: NAN, 7: NAN}),
        ([3.0] * 12, [1], {1: NAN}),
        (np.arange(10.0), [1, "x", 2], {1: 1.0, "x": NAN, 2: 1.0}),
        (np.arange(10), [1], {1: 1.0}),
        ([True, False] * 6, [1], {1: -1.0}),
    ],
    ids=["increasing", "alternating", "lags-too-long", "non-finite-dropped", "gaps-close-up", "fewer-than-10",
         "constant", "bad-lag", "integers", "booleans"],
)
def test_autocorr_at_lags(values, lags, expected):
    got = EDA()._autocorr_at_lags(pd.Series(values), lags)
    assert list(got) == list(expected)
    for lag, want in expected.items():
        assert type(got[lag]) is float
        assert (math.isnan(got[lag]) and math.isnan(want)) or got[lag] == pytest.approx(want, abs=1e-12)


def test_autocorr_at_lags_keeps_a_given_index_out():
    # a fresh 0-based index: the labels of the given series do not matter
    series = pd.Series([1.0, -1.0] * 6, index=[5, 3, 1, 0, 2, 4, 11, 9, 7, 6, 8, 10])
    assert EDA()._autocorr_at_lags(series, [1]) == {1: pytest.approx(-1.0)}


def test_autocorr_at_lags_conversion_is_not_guarded():
    with pytest.raises(ValueError):
        EDA()._autocorr_at_lags(pd.Series(["a"] * 12), [1])


@pytest.mark.parametrize(
    "ac_map, expected",
    [
        ({1: -0.8, 7: 0.3}, 0.8),
        ({1: NAN, 7: NAN}, 0.0),
        ({}, 0.0),
        ({1: 0.2, 2: NAN, 3: -0.5}, 0.5),
        ({1: np.float64(-0.25)}, 0.25),
        ({1: -1}, 1.0),
        ({1: -INF, 2: 0.5}, INF),
    ],
)
def test_seasonality_strength(ac_map, expected):
    got = EDA()._seasonality_strength(ac_map)
    assert type(got) is float and got == expected


# ---- choosing the time index ------------------------------------------------------------------


def test_datetime_index_is_sorted_and_used(adf):
    stub = adf()
    idx = pd.date_range("2022-01-01", periods=30, freq="D")
    df = pd.DataFrame({"y": np.arange(30.0)}, index=idx)[::-1]
    section = ts(df, target="y")
    assert list(section) == SECTION_KEYS
    assert section["freq_inferred"] == "D"
    ((args, kwargs),) = stub.calls
    assert kwargs == {"autolag": "AIC"} and len(args) == 1
    assert type(args[0]) is pd.Series and args[0].tolist() == list(np.arange(30.0))  # time order


def test_datetime_col_is_used_even_with_a_datetime_index(adf):
    stub = adf()
    when = pd.date_range("2023-01-01", periods=30, freq="D")
    order = np.random.default_rng(2).permutation(30)
    df = pd.DataFrame(
        {"when": when[order], "y": order.astype(float)},
        index=pd.date_range("2000-01-01", periods=30, freq="h"),
    )
    rep = run(df, target="y", datetime_col="when")
    assert rep["time_series"]["freq_inferred"] == "D"
    assert stub.calls[0][0][0].tolist() == list(np.arange(30.0))
    assert rep["schema"]["datetime_cols"] == ["when"]


@pytest.mark.parametrize("datetime_col", [None, "", "nope"])
def test_index_is_used_when_datetime_col_names_no_column(datetime_col):
    df = indexed(pd.date_range("2022-01-01", periods=30, freq="h"))
    assert ts(df, datetime_col=datetime_col)["freq_inferred"] == "h"


def test_datetime_col_that_cannot_be_sorted_leaves_no_time_index():
    df = pd.DataFrame(
        {"when": [1, "a", 2.5, None] * 6, "y": np.arange(24.0)},
        index=pd.date_range("2022-01-01", periods=24, freq="D"),
    )
    rep = run(df, target="y", datetime_col="when")
    assert rep["time_series"] == {}
    assert rep["score_breakdown"]["split_viability"] == 0.4  # the row-count rule: no time index


def test_no_time_index():
    assert ts(pd.DataFrame({"y": np.arange(30.0)}), target="y") == {}


def test_datetime_index_without_rows():
    df = pd.DataFrame({"y": pd.Series([], dtype=float)}, index=pd.DatetimeIndex([]))
    assert ts(df, target="y") == {}


# ---- frequency, irregularity, coverage ------------------------------------------------------


@pytest.mark.parametrize(
    "index, options, freq, irregular, missing",
    [
        (pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20]), {"freq": "D"}, "D", 0.0, 1 - 28 / 30),
        (pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20]), {}, None, 2 / 27, 0.0),
        (pd.date_range("2022-01-01", periods=48, freq="h"), {"freq": "D"}, "D", 0.0, -23.0),
        (pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20]), {"freq": "H"}, "H", 0.0,
         1 - 28 / (29 * 24 + 1)),
        (pd.date_range("2022-01-01", periods=30, freq="D").delete([10, 20]), {"freq": "not-a-freq"}, "not-a-freq",
         0.0, 0.0),
        (pd.to_datetime(["2022-01-01", "2022-01-02", "2022-01-04", "2022-01-05", "2022-01-07"]), {}, None, 0.5, 0.0),
        (pd.to_datetime(["2022-01-01", "2022-01-02", "2022-01-04", "2022-01-05", "2022-01-07"]), {"freq": "D"}, "D",
         0.0, 1 - 5 / 7),
        (pd.DatetimeIndex(list(pd.date_range("2022-03-01", periods=20, freq="D")) * 2), {}, None, 19 / 39, 0.0),
        (pd.DatetimeIndex(["2022-01-01"]), {"freq": "D"}, "D", 0.0, 0.0),
        (pd.date_range("2022-01-01", periods=30, freq="D"), {}, "D", 0.0, 0.0),
        (pd.date_range("2022-01-01", periods=30, freq="D", tz="UTC"), {}, "D", 0.0, 0.0),
    ],
    ids=["gaps-freq-D", "gaps-no-freq", "hourly-freq-D", "gaps-freq-H", "bad-freq", "uneven-shortest-step",
         "uneven-freq-D", "duplicated-stamps", "single-stamp", "inferred-daily", "tz-aware"],
)
def test_frequency_irregularity_and_coverage(index, options, freq, irregular, missing):
    section = ts(indexed(index), **options)
    assert section["freq_inferred"] == freq
    assert type(section["irregular_share"]) is float and section["irregular_share"] == pytest.approx(irregular, abs=1e-15)
    assert type(section["missing_ts_share"]) is float and section["missing_ts_share"] == pytest.approx(missing, abs=1e-15)


def test_freq_option_is_kept_as_given():
    freq = "".join(["W-", "SUN"])
    section = ts(indexed(pd.date_range("2022-01-02", periods=30, freq="W-SUN")), freq=freq)
    assert section["freq_inferred"] is freq


@pytest.mark.parametrize(
    "df, options, error",
    [
        (daily(2), {}, ValueError),
        (daily(2), {"freq": pd.offsets.Day()}, AttributeError),
        (pd.DataFrame({"when": np.arange(30) * 3, "y": np.arange(30.0)}), {"datetime_col": "when"}, TypeError),
        (pd.DataFrame({"when": ["2023-01-01", "2023-01-02", "2023-01-05", "2023-01-06", "2023-01-09"] * 5,
                       "y": np.arange(25.0)}), {"datetime_col": "when"}, TypeError),
    ],
    ids=["two-stamps-no-freq", "offset-freq", "numbers-no-freq", "texts-irregular"],
)
def test_unguarded_time_series_steps_fail_the_call(df, options, error):
    with pytest.raises(error):
        run(df, target="y" if "y" in df.columns else None, **options)


def test_numbers_with_freq_are_read_as_stamps():
    df = pd.DataFrame({"when": np.arange(30) * 3, "y": np.arange(30.0)})
    section = ts(df, datetime_col="when", freq="D")
    assert section["freq_inferred"] == "D" and section["unique_periods"] == 30


# ---- history ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "freq, n, enough",
    [
        ("h", 71, False), ("h", 72, True),
        ("D", 23, False), ("D", 24, True),
        ("W-SUN", 23, False), ("W-SUN", 24, True),
        ("MS", 23, False), ("MS", 24, True),
        ("QS-JAN", 23, False), ("QS-JAN", 24, True),
        ("YS", 23, False), ("YS", 24, True),
        ("B", 23, False), ("B", 24, True),
    ],
)
def test_enough_history(freq, n, enough):
    section = ts(indexed(pd.date_range("2000-01-03", periods=n, freq=freq)))
    assert section["unique_periods"] == n and type(section["unique_periods"]) is int
    assert section["enough_history"] is enough


def test_duplicate_stamps_count_once():
    idx = pd.DatetimeIndex(list(pd.date_range("2022-03-01", periods=20, freq="D")) * 2)
    assert ts(indexed(idx), freq="D")["unique_periods"] == 20


class Lags(EDA):
    def __init__(self, lags):
        super().__init__()
        self.lags = lags
        self.calls = []

    def _canonical_time_lags(self, freq):
        self.calls.append(freq)
        return list(self.lags)


@pytest.mark.parametrize(
    "lags, n, enough",
    [([1, 10], 29, False), ([1, 10], 30, True), ([5], 23, False), ([5], 24, True), ([2, 3, 50], 24, True)],
)
def test_season_length_is_the_second_lag(lags, n, enough):
    assert ts(daily(n), Lags(lags))["enough_history"] is enough


def test_lag_list_is_asked_for_again_per_tested_target(adf):
    adf()
    eda = Lags([2, 3])
    section = ts(daily(30, a=np.arange(30.0), b=np.arange(30.0) ** 2, c=[1.0] * 19 + [NAN] * 11), eda,
                 target=["a", "b", "c"])
    assert eda.calls == ["D", "D", "D"]  # the history, then a and b; c has 19 values
    assert list(section["per_target"]["a"]["autocorr_at_lags"]) == [2, 3]


# ---- per-target tests ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, tested",
    [
        ([float(v) for v in range(19)] + [NAN] * 11, False),
        ([float(v) for v in range(20)] + [NAN] * 10, True),
        ([str(v) for v in range(19)] + ["x"] * 11, False),
        ([v for v in range(20)] + ["x"] * 10, True),
    ],
    ids=["19-numbers", "20-numbers", "19-numbers-among-texts", "20-numbers-among-texts"],
)
def test_targets_need_20_values(adf, values, tested):
    stub = adf(0.25)
    entry = ts(daily(30, y=values), target="y")["per_target"]["y"]
    if tested:
        assert entry["adfuller_pvalue"] == 0.25 and type(entry["adfuller_pvalue"]) is float
        assert list(entry["autocorr_at_lags"]) == [1, 7, 30, 365]
        assert stub.calls[0][0][0].tolist() == list(range(20))
        assert type(entry["seasonality_strength_abs"]) is float
    else:
        assert entry == NO_RESULTS
        assert stub.calls == []


def test_target_with_few_finite_values(adf):
    adf()
    entry = ts(daily(25, y=[1.0, 2.0, 3.0, 4.0, 5.0] + [INF] * 20), target="y")["per_target"]["y"]
    assert list(entry["autocorr_at_lags"]) == [1, 7, 30, 365]
    assert all(math.isnan(v) for v in entry["autocorr_at_lags"].values())
    assert entry["seasonality_strength_abs"] == 0.0


def test_lags_longer_than_the_series_are_nan():
    y = np.sin(np.arange(100) / 4.0)
    entry = ts(indexed(pd.date_range("2022-01-01", periods=100, freq="h"), y=y), target="y")["per_target"]["y"]
    lags = entry["autocorr_at_lags"]
    assert list(lags) == [1, 24, 168, 720, 8760]
    assert all(math.isnan(lags[lag]) for lag in (168, 720, 8760))
    assert entry["seasonality_strength_abs"] == max(abs(lags[1]), abs(lags[24]))


def test_target_that_is_the_datetime_col_gets_no_results(adf):
    stub = adf()
    df = pd.DataFrame({"when": pd.date_range("2023-01-01", periods=30, freq="D"), "y": np.arange(30.0)})
    section = ts(df, target=["when", "y"], datetime_col="when")
    assert list(section["per_target"]) == ["when", "y"]
    assert section["per_target"]["when"] == NO_RESULTS
    assert len(stub.calls) == 1


def test_no_target_gives_per_target_none():
    assert ts(daily(30))["per_target"] is None


def test_target_named_twice_is_tested_twice_and_kept_once(adf):
    stub = adf()
    section = ts(daily(30, y=np.arange(30.0), x=np.ones(30)), target=["y", "x", "y"])
    assert list(section["per_target"]) == ["y", "x"]
    assert len(stub.calls) == 3


@pytest.mark.parametrize(
    "install, pvalue",
    [
        (lambda mp: mp.setattr(corvane, "_adfuller", None), None),
        (lambda mp: mp.setattr(corvane, "_adfuller", AdfStub(ValueError("adf"))), None),
        (lambda mp: mp.setattr(corvane, "_adfuller", AdfStub(np.float64(0.5))), 0.5),
        (lambda mp: mp.setattr(corvane, "_adfuller", AdfStub("0.125")), 0.125),
        (lambda mp: mp.setattr(corvane, "_adfuller", AdfStub("high")), None),
        (lambda mp: mp.setattr(corvane, "_adfuller", lambda y, autolag: (0.0,)), None),
    ],
    ids=["none", "raises", "numpy-float", "text-number", "text", "short-result"],
)
def test_adf_pvalue(monkeypatch, install, pvalue):
    install(monkeypatch)
    entry = ts(daily(30, y=np.arange(30.0) % 7), target="y")["per_target"]["y"]
    assert entry["adfuller_pvalue"] == pvalue
    if pvalue is not None:
        assert type(entry["adfuller_pvalue"]) is float
    # the autocorrelations run whatever the test gave
    assert list(entry["autocorr_at_lags"]) == [1, 7, 30, 365]


def test_adf_lets_non_exception_errors_through(adf):
    adf(KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        ts(daily(30, y=np.arange(30.0)), target="y")


class Autocorr(EDA):
    def __init__(self, fail_in):
        super().__init__()
        self.fail_in = fail_in
        self.calls = []

    def _autocorr_at_lags(self, series, lags):
        self.calls.append(("autocorr", series.tolist(), list(lags)))
        if self.fail_in == "autocorr":
            raise self.exc
        return {lag: 0.5 for lag in lags}

    def _seasonality_strength(self, ac_map):
        self.calls.append(("strength", dict(ac_map)))
        if self.fail_in == "strength":
            raise self.exc
        return 0.75


@pytest.mark.parametrize(
    "fail_in, entry",
    [
        (None, {"autocorr_at_lags": {1: 0.5, 7: 0.5, 30: 0.5, 365: 0.5}, "seasonality_strength_abs": 0.75}),
        ("autocorr", {"autocorr_at_lags": {}, "seasonality_strength_abs": 0.0}),
        ("strength", {"autocorr_at_lags": {}, "seasonality_strength_abs": 0.0}),
    ],
)
def test_autocorr_and_seasonality_share_one_guard(adf, fail_in, entry):
    adf(0.01)
    eda = Autocorr(fail_in)
    eda.exc = ValueError("fail")
    values = np.arange(30.0)
    got = ts(daily(30, y=values), eda, target="y")["per_target"]["y"]
    assert got == {"adfuller_pvalue": 0.01, **entry}
    assert eda.calls[0] == ("autocorr", list(values), [1, 7, 30, 365])


def test_autocorr_guard_lets_non_exception_errors_through(adf):
    adf()
    eda = Autocorr("strength")
    eda.exc = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt):
        ts(daily(30, y=np.arange(30.0)), eda, target="y")


def test_section_value_types():
    section = ts(daily(30, y=np.arange(30.0) % 5), target="y")
    assert type(section["freq_inferred"]) is str
    assert type(section["irregular_share"]) is float and type(section["missing_ts_share"]) is float
    assert type(section["unique_periods"]) is int and type(section["enough_history"]) is bool
    entry = section["per_target"]["y"]
    assert type(entry["adfuller_pvalue"]) is float
    assert all(type(k) is int and type(v) is float for k, v in entry["autocorr_at_lags"].items())
    assert type(entry["seasonality_strength_abs"]) is float
