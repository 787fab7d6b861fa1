"""The correlation matrix of the numeric columns, as the correlation stage hands
it to _corr_proportion_strong: bit for bit pandas' DataFrame.corr of those
columns, with the same index, columns and dtypes, whichever way the engine
computes it (its native kernels, or pandas itself)."""
import numpy as np
import pandas as pd
import pytest

import corvane

pytestmark = pytest.mark.filterwarnings("ignore")


class CapturingEDA(corvane.EDA):
    """Keeps the matrix that the correlation stage hands on."""

    def _corr_proportion_strong(self, corr, thr):
        self.matrix = corr
        return super()._corr_proportion_strong(corr, thr=thr)


def stage_matrix(frame, method):
    eda = CapturingEDA()
    eda.eda_report_and_score(frame, corr_method=method)
    return eda.matrix


def pandas_matrix(frame, method):
    """What the stage computes: corr of the numeric columns, at least two."""
    num_cols = [c for c in frame.columns if pd.api.types.is_numeric_dtype(frame[c].dtype)]
    if len(num_cols) < 2:
        return pd.DataFrame()
    return frame[num_cols].corr(method=method)


def assert_same_matrix(got, want):
    assert type(got) is type(want)
    pd.testing.assert_index_equal(got.index, want.index, exact=True)
    pd.testing.assert_index_equal(got.columns, want.columns, exact=True)
    assert list(got.dtypes) == list(want.dtypes)
    g, w = got.to_numpy(), want.to_numpy()
    assert np.array_equal(g, w, equal_nan=True)
    # The same bits, the sign of a zero included.
    known = ~np.isnan(w)
    assert np.array_equal(g[known].view(np.uint64), w[known].view(np.uint64))
    assert got.attrs == want.attrs
    assert got.flags.allows_duplicate_labels == want.flags.allows_duplicate_labels


def rng(seed):
    return np.random.default_rng(seed)


def normals():
    return pd.DataFrame(rng(1).normal(size=(200, 6)), columns=[f"x{i}" for i in range(6)])


def integer_ties():
    return pd.DataFrame(rng(2).integers(0, 4, size=(300, 5)), columns=list("abcde"))


def booleans():
    r = rng(3)
    return pd.DataFrame({"b1": r.random(100) < 0.5, "b2": r.random(100) < 0.1, "b3": r.random(100) < 0.9,
                         "x": r.normal(size=100)})


def constant_columns():
    r = rng(4)
    return pd.DataFrame({"x": r.normal(size=50), "c": 3.0, "k": 7, "t": True, "y": r.normal(size=50)})


def all_nan_column():
    r = rng(5)
    return pd.DataFrame({"x": r.normal(size=40), "gone": np.nan, "y": r.normal(size=40)})


def nan_and_infinities_in_different_rows():
    a = rng(6).normal(size=(60, 5))
    a[3, 0] = np.nan
    a[7, 1] = np.inf
    a[9, 2] = -np.inf
    a[11, 3] = np.nan
    a[11, 4] = np.inf
    a[20, 0] = -np.inf
    return pd.DataFrame(a, columns=list("abcde"))


def infinities_on_shared_rows():
    # Columns with the same finite rows keep their own ranks, which count the
    # infinities; a column without them is ranked anew with each of those.
    a = rng(7).normal(size=(80, 6))
    a[5, :5] = -np.inf
    a[6, :5] = np.inf
    a[9, :5] = np.nan
    return pd.DataFrame(a, columns=[f"c{i}" for i in range(6)])


def one_row():
    return pd.DataFrame({"x": [1.0], "y": [2.0], "z": [np.nan]})


def two_rows():
    return pd.DataFrame({"x": [1.0, 2.0], "y": [5.0, -1.0], "z": [3.0, 3.0]})


def one_numeric_column():
    return pd.DataFrame({"x": [1.0, 2.0, 4.0], "label": ["a", "b", "c"]})


def zero_rows():
    return pd.DataFrame({"x": np.array([], dtype=float), "y": np.array([], dtype=float)})


def nullable_with_na():
    return pd.DataFrame({
        "i": pd.array([1, None, 3, 4, 4, 2, None, 7], dtype="Int64"),
        "f": pd.array([0.5, 2.0, None, 1.0, 1.0, 3.5, 2.0, None], dtype="Float64"),
        "b": pd.array([True, False, None, True, True, False, True, False], dtype="boolean"),
        "x": [1.0, 2.0, 0.5, np.nan, 3.0, 1.0, 2.5, 4.0],
    })


def huge_values():
    return pd.DataFrame(rng(8).normal(size=(40, 4)) * 1e300, columns=list("abcd"))


def tiny_values():
    return pd.DataFrame(rng(9).normal(size=(40, 4)) * 1e-300, columns=list("abcd"))


def mixed_dtypes():
    r = rng(10)
    n = 120
    return pd.DataFrame({
        "i8": r.integers(-5, 5, n).astype(np.int8),
        "u64": (2**63 + r.integers(0, 2**20, n)).astype(np.uint64),
        "f32": r.normal(size=n).astype(np.float32),
        "f16": r.normal(size=n).astype(np.float16),
        "text": r.choice(["p", "q", "r"], n),
        "cat": pd.Categorical(r.choice(["u", "v"], n)),
        "f64": r.normal(size=n),
    })


def shared_missing_rows():
    # Six columns with the same missing rows, three with their own, two full.
    r = rng(11)
    a = r.normal(size=(500, 11))
    a[r.random(500) < 0.2, :6] = np.nan
    for j in range(6, 9):
        a[r.random(500) < 0.1, j] = np.nan
    return pd.DataFrame(a, columns=[f"c{i}" for i in range(11)])


def signed_zeros():
    r = rng(12)
    z = np.where(r.random(60) < 0.5, 0.0, -0.0)
    return pd.DataFrame({"z": z, "y": z + (r.random(60) < 0.3), "w": -z, "x": r.normal(size=60)})


def long_columns():
    # Enough rows for the kernels' sorting, row windows and panels to matter.
    r = rng(13)
    n = 3000
    a = np.column_stack([r.normal(size=n), r.integers(0, 30, n), np.round(r.normal(size=n), 1),
                         r.standard_cauchy(n)] + [r.normal(size=n) for _ in range(8)])
    a[r.random(n) < 0.1, 4:9] = np.nan
    a[r.random(n) < 0.05, 2] = np.nan
    a[r.random(n) < 0.01, 3] = np.inf
    return pd.DataFrame(a, columns=[f"c{i}" for i in range(12)])


def row_major():
    return pd.DataFrame(np.ascontiguousarray(rng(14).normal(size=(150, 7))), columns=list("abcdefg"))


def halves_missing():
    # Pairs with the same number of common rows, some in the first half and
    # some in the second: batched together, their lanes drift apart by more
    # than the kernels' window of rows.
    r = rng(17)
    a = np.ascontiguousarray(np.round(r.normal(size=(5000, 16)), 2))
    a[:2500, :5] = np.nan
    a[2500:, 5:10] = np.nan
    return pd.DataFrame(a, columns=[f"c{i}" for i in range(16)])


def many_columns():
    # More pairs, each on its own rows, than the kernels run together on so
    # few rows: they go through the rows in several rounds.
    r = rng(18)
    a = np.ascontiguousarray(np.round(r.normal(size=(300, 40)), 1))
    a[r.random(a.shape) < 0.05] = np.nan
    return pd.DataFrame(a, columns=[f"c{i}" for i in range(40)])


def integer_labels_with_attrs():
    frame = pd.DataFrame(rng(15).normal(size=(30, 3)), columns=[10, 20, 30])
    frame.attrs["source"] = "sensor"
    return frame


FRAMES = [normals, integer_ties, booleans, constant_columns, all_nan_column,
          nan_and_infinities_in_different_rows, infinities_on_shared_rows, one_row, two_rows,
          one_numeric_column, zero_rows, nullable_with_na, huge_values, tiny_values, mixed_dtypes,
          shared_missing_rows, signed_zeros, long_columns, row_major, halves_missing,
          many_columns, integer_labels_with_attrs]


@pytest.mark.parametrize("method", ["pearson", "spearman"])
@pytest.mark.parametrize("make", FRAMES, ids=[f.__name__ for f in FRAMES])
def test_matrix_is_pandas_matrix(make, method):
    frame = make()
    assert_same_matrix(stage_matrix(frame, method), pandas_matrix(frame, method))


def random_frame(seed):
    r = rng(1000 + seed)
    n = int(r.choice([0, 1, 2, 3, 5, 17, 64, 65, 130, 300, 1100]))
    k = int(r.integers(2, 13))
    shared = r.random(n) < r.choice([0.0, 0.05, 0.3])
    columns = {}
    for j in range(k):
        kind = r.integers(0, 6)
        if kind == 0:
            col = r.normal(size=n) * 10.0 ** r.integers(-200, 200)
        elif kind == 1:
            col = r.integers(-3, 4, size=n).astype(float)
        elif kind == 2:
            col = np.round(r.standard_cauchy(n), 1)
        elif kind == 3:
            columns[f"c{j}"] = r.random(n) < r.random()
            continue
        elif kind == 4:
            values = r.integers(0, 5, size=n)
            columns[f"c{j}"] = pd.array(np.where(r.random(n) < 0.2, None, values), dtype="Int64")
            continue
        else:
            col = np.full(n, 2.5)
        style = r.integers(0, 4)
        if style == 1:
            col[shared] = np.nan
        elif style == 2:
            col[r.random(n) < r.random() * 0.4] = np.nan
        elif style == 3:
            u = r.random(n)
            col[u < 0.03] = np.inf
            col[(u >= 0.03) & (u < 0.06)] = -np.inf
            col[shared] = np.nan
        columns[f"c{j}"] = col
    return pd.DataFrame(columns)


def laid_out_by_rows(frame):
    """The frame's numeric columns as floats in one row-major block: the kernels
    then read each column with a stride."""
    numeric = frame[[c for c in frame.columns if pd.api.types.is_numeric_dtype(frame[c].dtype)]]
    values = np.ascontiguousarray(numeric.to_numpy(dtype=float, na_value=np.nan))
    return pd.DataFrame(values, columns=numeric.columns)


@pytest.mark.parametrize("layout", [lambda frame: frame, laid_out_by_rows], ids=["as built", "by rows"])
@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_matrix_is_pandas_matrix_on_random_frames(method, layout):
    for seed in range(150):
        frame = layout(random_frame(seed))
        got, want = stage_matrix(frame, method), pandas_matrix(frame, method)
        try:
            assert_same_matrix(got, want)
        except AssertionError as e:
            raise AssertionError(f"seed {seed}, shape {frame.shape}") from e


def pearson_by_hand(a, b):
    return float(np.corrcoef(a, b)[0, 1])


class Disguised(str):
    """Reads "pearson", while pandas' `==` test finds it equal to "spearman"."""

    def __eq__(self, other):
        return str(other) == "spearman"

    __hash__ = str.__hash__


class LabelledFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return LabelledFrame


@pytest.mark.parametrize("method", [
    "kendall",
    pearson_by_hand,
    Disguised("pearson"),
    "pearsonn",
    None,
], ids=["kendall", "callable", "str subclass", "unknown text", "None"])
def test_methods_pandas_computes_itself(method):
    frame = normals()
    try:
        want = pandas_matrix(frame, method)
    except Exception:
        want = pd.DataFrame()
    assert_same_matrix(stage_matrix(frame, method), want)


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_frame_subclass_keeps_its_class(method):
    frame = LabelledFrame(normals())
    got = stage_matrix(frame, method)
    assert type(got) is LabelledFrame
    assert_same_matrix(got, pandas_matrix(frame, method))


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_replaced_corr_is_called(method, monkeypatch):
    own = pd.DataFrame.corr

    def halved(self, method="pearson", min_periods=1, numeric_only=False):
        return own(self, method=method, min_periods=min_periods, numeric_only=numeric_only) * 0.5

    monkeypatch.setattr(pd.DataFrame, "corr", halved)
    frame = normals()
    assert_same_matrix(stage_matrix(frame, method), frame.corr(method=method))


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_changed_defaults_of_corr_apply(method, monkeypatch):
    # With min_periods 5 a pair needs five common rows: the three-row frame
    # gives NaN everywhere, and the kernels must not answer for pandas.
    monkeypatch.setattr(pd.DataFrame.corr, "__defaults__", ("pearson", 5, False))
    frame = pd.DataFrame({"x": [1.0, 2.0, 4.0], "y": [2.0, 1.0, 0.0]})
    got = stage_matrix(frame, method)
    assert np.isnan(got.to_numpy()).all()
    assert_same_matrix(got, pandas_matrix(frame, method))


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_instance_corr_is_called(method, monkeypatch):
    # The stage calls corr on the frame it selects; a corr that pandas' item
    # access puts on that frame is the one called.
    marker = pd.DataFrame({"m": [1.0]})
    own_getitem = pd.DataFrame.__getitem__

    def getitem(self, key):
        selected = own_getitem(self, key)
        if isinstance(key, list):
            object.__setattr__(selected, "corr", lambda method: marker)
        return selected

    monkeypatch.setattr(pd.DataFrame, "__getitem__", getitem)
    assert stage_matrix(normals(), method) is marker


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_strong_share_comes_from_the_matrix(method):
    r = rng(16)
    x = r.normal(size=200)
    frame = pd.DataFrame({"x": x, "twin": x * 3 + 1, "y": r.normal(size=200), "gap": np.nan})
    report = corvane.EDA().eda_report_and_score(frame, corr_method=method)
    want = corvane.EDA()._corr_proportion_strong(pandas_matrix(frame, method), thr=0.95)
    assert report.relationships["strong_corr_proportion_thr_0.95"] == want


@pytest.mark.parametrize("method, replaced, stand_in", [
    ("pearson", "nancorr", lambda mat, minp=1: np.full((mat.shape[1],) * 2, 0.5)),
    ("spearman", "nancorr_spearman", lambda mat, minp=1: np.full((mat.shape[1],) * 2, 0.5)),
    ("spearman", "rank_1d", lambda values, *args, **kwargs: np.zeros(len(values))),
])
def test_replaced_pandas_algorithms_are_what_corr_reaches(method, replaced, stand_in, monkeypatch):
    # pandas' corr calls its compiled algorithms by name at each call: one
    # replaced there changes pandas' matrix, and so the stage's.
    from pandas._libs import algos

    monkeypatch.setattr(algos, replaced, stand_in)
    frame = normals()
    assert_same_matrix(stage_matrix(frame, method), pandas_matrix(frame, method))


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_an_unusable_result_array_is_left_to_pandas(method, monkeypatch):
    # np.empty giving a smaller array than the matrix needs: pandas' own
    # algorithms refuse it, the stage's guard leaves the empty matrix, and
    # nothing is written past the array.
    real_empty = np.empty
    frame = normals()
    k = frame.shape[1]

    def small_empty(shape, *args, **kwargs):
        return real_empty(1, *args, **kwargs) if shape == (k, k) else real_empty(shape, *args, **kwargs)

    monkeypatch.setattr(np, "empty", small_empty)
    with pytest.raises(ValueError):
        pandas_matrix(frame, method)
    eda = CapturingEDA()
    report = eda.eda_report_and_score(frame, corr_method=method)
    assert eda.matrix.empty and report.relationships["strong_corr_proportion_thr_0.95"] == 0.0
