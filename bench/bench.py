"""Speed and memory of corvane's calls: `.venv/bin/python bench/bench.py [section ...]`.

Sections: calls (the module's small methods, and three of them against their
plain-Python versions), reports (whole eda_report_and_score calls on
generated frames, with the share of the time spent in the library calls the
analysis must make), duplicates (the duplicate-column search within whole
calls, on a complete numeric frame, the same with missing cells and a mixed
frame), big (one call on each of two large frames), corr (the
correlation matrix: the engine's correlation stage against pandas' own
DataFrame.corr, on the first frames of `reports` and on large frames laid
out by rows and by columns; `corr-small` leaves the large frames out), growth
(1,000 calls on one small frame, by the engine and by the plain-Python model
of tests/reference.py: resident memory, live objects and allocated blocks after
warm-up, which must grow no faster under the engine). Without an argument,
calls and reports run. Times are wall-clock. Peak memory is given twice, next
to the frame's own size: the process's resident peak above its level before
the call (everything, native buffers included), and what Python and numpy
allocated at the most during the call (tracemalloc).
"""
import gc
import json
import os
import statistics
import subprocess
import sys
import time
import tracemalloc
import warnings

import numpy as np
import pandas as pd

import corvane
import frames

# The plain-Python model lives with the tests. Appended, not put first: tests/
# has a frames module of its own, and bench's must win.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pure_python import PlainEDA, to_markdown, weighted_total


def sample_report(n_targets=3, n_features=60, n_columns=40):
    fields = [f for f in corvane.EdaScoreBreakdown.__dataclass_fields__]
    breakdown = corvane.EdaScoreBreakdown(**{f: 0.5 for f in fields})
    targets = [f"y{i}" for i in range(n_targets)]
    return corvane.EdaReport(
        schema={"n_rows": 10_000, "n_cols": n_columns, "feature_to_row_ratio": 0.004,
                "numeric_cols": [f"c{i}" for i in range(n_columns)], "categorical_cols": [],
                "datetime_cols": [], "bool_cols": [], "constant_cols": [], "duplicate_cols_examples": []},
        missingness={"total_missing_share": 0.01, "rows_with_any_missing_share": 0.1,
                     "by_column_missing_share": {f"c{i}": i / 1000 for i in range(n_columns)}},
        distributions={"outlier_share_overall": 0.02, "scale_spread_ratio": 12.5},
        relationships={"corr_method": "spearman", "strong_corr_proportion_thr_0.95": 0.0,
                       "mutual_information_top_by_target": {
                           t: {f"f{i}": (i * 7919 % 101) / 101 for i in range(n_features)} for t in targets}},
        time_series={}, target={"task": "regression", "per_target": {
            t: {"skew": 0.1, "kurtosis": 0.2, "zero_share": 0.0} for t in targets}},
        score_breakdown=breakdown, suitability_score=50.0, recommendations=["Standardize."] * 5,
        suitability_score_by_target={t: 50.0 for t in targets},
        score_breakdown_by_target={t: {f: 0.5 for f in fields} for t in targets},
    )


def measure(name, fn, calls, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    tracemalloc.start()
    for _ in range(calls):
        fn()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(f"{name:<28} {best * 1e6:10.1f} us/call   peak {peak / 1024:8.1f} KiB")


def versus(name, native, plain, calls):
    """Best time per call of the native method and of its plain-Python version."""
    times = []
    for fn in (native, plain):
        best = float("inf")
        for _ in range(7):
            start = time.perf_counter()
            for _ in range(calls):
                fn()
            best = min(best, (time.perf_counter() - start) / calls)
        times.append(best)
    print(f"{name:<28} {times[0] * 1e6:10.3f} us/call   plain Python {times[1] * 1e6:10.3f} us/call"
          f"   ratio {times[0] / times[1]:5.2f}")


class PlainFacade(PlainEDA):
    # EDA defines __getattr__, which takes the interpreter off its fast path for
    # bound methods; the plain class gets one too so both pay the same.
    def __getattr__(self, name):
        return None


def calls():
    start = time.perf_counter()
    subprocess.run([sys.executable, "-c", "import corvane"], check=True)
    print(f"{'import (fresh interpreter)':<28} {(time.perf_counter() - start) * 1e3:10.1f} ms")
    report = sample_report()
    eda = corvane.EDA()
    measure("EDA()", corvane.EDA, 10_000)
    measure("facade lookup (DataFrame)", lambda: eda.DataFrame, 10_000)
    measure("dir(EDA())", lambda: dir(eda), 100)
    measure("weighted_total", report.score_breakdown.weighted_total, 10_000)
    measure("to_dict", report.to_dict, 10_000)
    measure("to_markdown", report.to_markdown, 500)
    print("native methods against their plain-Python versions:")
    plain = PlainFacade()
    versus("trivial method (_is_public)", lambda: eda._is_public("abc"), lambda: plain._is_public("abc"), 200_000)
    versus("weighted_total", report.score_breakdown.weighted_total,
           lambda: weighted_total(report.score_breakdown), 50_000)
    versus("to_markdown", report.to_markdown, lambda: to_markdown(report), 500)


class LibraryClock:
    """Wall time spent inside the library calls the analysis must make: ADF
    and mutual information, timed through the module-level names the engine
    calls them by, and the correlation matrix, timed by the analysis object
    itself (a subclass of EDA): from the end of the last numeric summary,
    which ends with the last outlier share, to the share of strong pairs,
    which follows the matrix. (Wrapping DataFrame.corr instead would take the
    engine off its native matrix, which it uses only for pandas' own corr.)"""

    def __init__(self):
        self.spent = {"adfuller": 0.0, "mutual information": 0.0, "correlation": 0.0}
        clock = self

        class TimedEDA(corvane.EDA):
            def _iqr_outlier_share(self, arr):
                share = super()._iqr_outlier_share(arr)
                clock.summaries_done = time.perf_counter()
                return share

            def _corr_proportion_strong(self, corr, thr):
                clock.spent["correlation"] += time.perf_counter() - clock.summaries_done
                return super()._corr_proportion_strong(corr, thr=thr)

        self.eda = TimedEDA()
        self.summaries_done = time.perf_counter()

    def _timed(self, name, fn):
        def timed(*args, **kwargs):
            start = time.perf_counter()
            try:
                return fn(*args, **kwargs)
            finally:
                self.spent[name] += time.perf_counter() - start
        return timed

    def __enter__(self):
        self.saved = (corvane._adfuller, corvane._mi_reg)
        corvane._adfuller = self._timed("adfuller", self.saved[0])
        corvane._mi_reg = self._timed("mutual information", self.saved[1])
        return self

    def __exit__(self, *exc):
        corvane._adfuller, corvane._mi_reg = self.saved


def resident_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak_resident():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")


class PeakResident:
    """The process's peak resident memory above what it held at the start,
    native allocations included (Linux: the peak is reset through
    /proc/self/clear_refs)."""

    def __enter__(self):
        reset_peak_resident()
        self.start = resident_kib("VmRSS")
        return self

    def __exit__(self, *exc):
        self.peak = (resident_kib("VmHWM") - self.start) * 1024


def one_report(df, options, runs):
    eda = corvane.EDA()
    times = []
    clock = LibraryClock()
    with clock:
        for _ in range(runs):
            np.random.seed(0)
            start = time.perf_counter()
            clock.eda.eda_report_and_score(df, **options)
            times.append(time.perf_counter() - start)
    with PeakResident() as resident:
        eda.eda_report_and_score(df, **options)
    tracemalloc.start()
    eda.eda_report_and_score(df, **options)
    traced = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    total = sum(times)
    shares = ", ".join(f"{name} {spent / total:4.0%}" for name, spent in clock.spent.items() if spent)
    frame_mb = df.memory_usage(deep=True).sum() / 2**20
    # Without large blocks of their own, a resident peak misses what the
    # allocator reuses from earlier calls: given only in the sections run so.
    resident_text = (f"resident {resident.peak / 2**20:8.1f} MiB, " if "MALLOC_MMAP_THRESHOLD_" in os.environ
                     else "")
    print(f"  median {statistics.median(times):8.3f} s   frame {frame_mb:8.1f} MiB   peak above start: "
          f"{resident_text}Python and numpy {traced / 2**20:8.1f} MiB")
    print(f"  library calls: {shares or 'none'}")


REPORTS = [
    ("20000x100 numeric", lambda: frames.numeric(20_000, 100), {}),
    ("20000x100 numeric, 5% missing", lambda: frames.numeric(20_000, 100, missing=0.05), {}),
    ("50000x40 mixed", lambda: frames.mixed(50_000, 40), {}),
    ("5000x80 mixed", lambda: frames.mixed(5_000, 80), {}),
    ("20000x40 numeric, numeric target (mutual information)", lambda: frames.with_target(frames.numeric(20_000, 40)),
     {"target": "y"}),
    ("20000x40 mixed, numeric target (missing cells: Spearman)", lambda: frames.mixed(20_000, 40, target=True),
     {"target": "y"}),
    ("50000x40 mixed, target, hourly index", lambda: frames.mixed(50_000, 40, target=True, hourly=True),
     {"target": "y"}),
]


def reports(runs=3):
    for name, make, options in REPORTS:
        print(name)
        one_report(make(), options, runs)


def big():
    print("6000000x30 numeric, no time index")
    one_report(frames.numeric(6_000_000, 30), {}, runs=1)
    print("200000x40 mixed, target, hourly index")
    one_report(frames.mixed(200_000, 40, target=True, hourly=True), {"target": "y"}, runs=1)


def resident_mib():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") / 2**20


def sample_growth():
    gc.collect()
    return resident_mib(), len(gc.get_objects()), sys.getallocatedblocks()


def growth_of(fn, calls, warm_up, every):
    """Runs fn `warm_up` times, then `calls` times more; prints resident memory,
    live (gc-tracked) objects and allocated blocks every `every` calls; returns
    the growth per call of the three, from the lowest sample of the first half
    to the lowest of the second: library caches that fill and empty (weak
    references to classes made per call) swing single samples by up to 2,000
    objects over a cycle of some 500 calls."""
    print(f"{'calls':>9} {'resident MiB':>13} {'gc objects':>11} {'blocks':>10}")
    for _ in range(warm_up):
        fn()
    done, samples = [warm_up], [sample_growth()]
    while done[-1] + every <= warm_up + calls:
        for _ in range(every):
            fn()
        done.append(done[-1] + every)
        samples.append(sample_growth())
    for n, (rss, objects, blocks) in zip(done, samples):
        print(f"{n:>9} {rss:13.1f} {objects:11d} {blocks:10d}")
    half = len(samples) // 2
    return tuple((min(column[half:]) - min(column[:half])) / (done[half] - done[0]) for column in zip(*samples))


GROWTH_FRAME = dict(n_rows=240, n_cols=8, target=True, hourly=True)


def growth_run(who, calls, warm_up, every):
    """One side of the growth check, in a fresh interpreter: the engine (each
    report also turned into a dict and Markdown), or the plain-Python model of
    tests/reference.py, which makes the same library calls."""
    df = frames.mixed(**GROWTH_FRAME)
    if who == "engine":
        eda = corvane.EDA()

        def one():
            np.random.seed(0)
            report = eda.eda_report_and_score(df, target="y")
            report.to_dict()
            report.to_markdown()
    else:
        from reference import reference_report

        def one():
            np.random.seed(0)
            reference_report(corvane, df, target="y")

    print(json.dumps(growth_of(one, calls, warm_up, every)))


def growth(calls=1000, warm_up=100, every=50):
    """1,000 whole analyses of a small mixed frame with a target and an hourly
    time index, after 100 to warm up, by the engine and by the plain-Python
    model, each in a fresh interpreter. Resident memory, live objects and
    allocated blocks must grow no faster under the engine than under the model:
    a reference the engine kept per call would add a block per call at least.

    Both grow on their own: pandas 2.2 loses the row buffers of every
    hash_pandas_object call on a float column filled with text (the duplicate
    search fills missing cells with "__NAN__"), some 3.8 KiB per such column of
    240 rows and call, and its caches settle over the first thousand calls."""
    print(f"{GROWTH_FRAME['n_rows']}x{GROWTH_FRAME['n_cols']} mixed, target, hourly index:"
          f" {warm_up} calls to warm up, then {calls}")
    growth = {}
    for who in ("engine", "model"):
        print(who)
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "growth-run", who, str(calls), str(warm_up),
                              str(every)], check=True, capture_output=True, text=True).stdout.splitlines()
        print("\n".join(out[:-1]))
        growth[who] = json.loads(out[-1])
        rss, objects, blocks = growth[who]
        print(f"per call: resident {rss * 2**20:+.0f} B, objects {objects:+.2f}, blocks {blocks:+.2f}")
    rss, objects, blocks = (e - m for e, m in zip(growth["engine"], growth["model"]))
    flat = rss * 2**20 < 1024 and objects < 0.5 and blocks < 0.5
    print(f"engine beside the model, per call: resident {rss * 2**20:+.0f} B, objects {objects:+.2f},"
          f" blocks {blocks:+.2f}: {'flat' if flat else 'GROWS'}")




class StageProbe:
    """Time and resident peak of the correlation stage of one analysis, taken by
    the analysis object itself (a subclass of EDA): from the end of the last
    numeric summary (its last outlier share) to the share of strong pairs.
    The stage selects the numeric columns first, which copies them; that copy
    is in its peak, for the native matrix and for pandas' alike."""

    def __init__(self):
        probe = self

        class ProbeEDA(corvane.EDA):
            def _iqr_outlier_share(self, arr):
                share = super()._iqr_outlier_share(arr)
                reset_peak_resident()
                probe.start_kib = resident_kib("VmRSS")
                probe.start = time.perf_counter()
                return share

            def _corr_proportion_strong(self, corr, thr):
                probe.seconds = time.perf_counter() - probe.start
                probe.peak = (resident_kib("VmHWM") - probe.start_kib) * 1024
                return super()._corr_proportion_strong(corr, thr=thr)

        self.eda = ProbeEDA()

    def run(self, df, method):
        self.eda.eda_report_and_score(df, corr_method=method)
        return self.seconds, self.peak


def pandas_own_corr():
    """A DataFrame.corr that is not pandas' function, so the engine calls it
    instead of its kernels; it calls pandas' own."""
    own = pd.DataFrame.corr

    def corr(self, method="pearson", min_periods=1, numeric_only=False):
        return own(self, method=method, min_periods=min_periods, numeric_only=numeric_only)

    return corr


def corr_line(df, method, runs):
    numeric = df[[c for c in df.columns if pd.api.types.is_numeric_dtype(df[c].dtype)]]
    pandas_times = []
    for _ in range(runs):
        start = time.perf_counter()
        numeric.corr(method=method)
        pandas_times.append(time.perf_counter() - start)
    with PeakResident() as pandas_peak:
        numeric.corr(method=method)
    probe = StageProbe()
    stage = [probe.run(df, method) for _ in range(runs)]
    own, pd.DataFrame.corr = pd.DataFrame.corr, pandas_own_corr()
    try:
        stage_pandas = probe.run(df, method)
    finally:
        pd.DataFrame.corr = own
    copy = numeric.memory_usage(index=False).sum()
    native_time, pandas_time = min(t for t, _ in stage), min(pandas_times)
    native_peak = max(p for _, p in stage)
    mib = 2**20
    print(f"  {method:<9} pandas corr {pandas_time:8.3f} s, peak {pandas_peak.peak / mib:7.1f} MiB | stage: "
          f"native {native_time:8.3f} s ({pandas_time / native_time:5.1f}x), peak {native_peak / mib:7.1f} MiB"
          f" ({(native_peak - copy) / mib:7.1f} past the {copy / mib:.1f} MiB copy); "
          f"with pandas' corr peak {stage_pandas[1] / mib:7.1f} MiB")


LARGE_CORR = [
    # (rows, columns, missing share): each laid out by rows and by columns.
    (6_000_000, 30, 0.0),
    (500_000, 30, 0.05),
    (2_000_000, 3, 0.05),
]


def corr_frames(large=True):
    for name, make, _ in REPORTS[:3]:
        print(name)
        df = make()
        for method in ("pearson", "spearman"):
            corr_line(df, method, runs=3)
    for n_rows, n_cols, missing in LARGE_CORR if large else []:
        values = frames.numeric(n_rows, n_cols, missing=missing).to_numpy()
        for layout, arr in (("rows", np.ascontiguousarray(values)), ("columns", np.asfortranarray(values))):
            print(f"{n_rows}x{n_cols} numeric, {missing:.0%} missing, laid out by {layout}")
            df = pd.DataFrame(arr, columns=[f"x{i}" for i in range(n_cols)])
            del arr
            for method in ("pearson", "spearman"):
                corr_line(df, method, runs=1)
            del df


class ReportedColumns(pd.DataFrame):
    """A frame that reports `n_cols` columns in its shape. The engine reads
    the count only for the schema and for the duplicate search's limit of
    200, so with 201 the same call runs without the search and nothing else
    changes. Derived frames are plain DataFrames."""

    _metadata = ["reported_columns"]

    @property
    def _constructor(self):
        return pd.DataFrame

    @property
    def shape(self):
        return (len(self.index), self.reported_columns)


def reporting_columns(df, n_cols):
    frame = ReportedColumns(df)
    frame.reported_columns = n_cols
    return frame


def duplicates(runs=7):
    """Whole calls and the duplicate search within them, on the frames of
    `reports` that the search's speed decides: a complete numeric frame, the
    same with missing cells (float columns filled with text, hashed natively)
    and a mixed one. The search takes the call's time less that of the same
    call with the search left out (the frame reporting 201 columns), the two
    run in turn; nothing is put in the engine's way, so that the native path
    it measures is the one a caller gets."""
    eda = corvane.EDA()
    complete_call = None
    for name, make, options in REPORTS[:3]:
        df = make()
        with_search = reporting_columns(df, df.shape[1])
        without_search = reporting_columns(df, 201)
        calls, skipped = [], []
        for _ in range(runs):
            for frame, times in ((with_search, calls), (without_search, skipped)):
                start = time.perf_counter()
                eda.eda_report_and_score(frame, **options)
                times.append(time.perf_counter() - start)
        call = statistics.median(calls)
        search = max(0.0, call - statistics.median(skipped))
        complete_call = complete_call or call
        print(f"{name:<32} call {call:7.3f} s   search {search:7.3f} s ({search / call:4.0%})"
              f"   {call / complete_call:4.2f}x the complete frame's call")


SECTIONS = {"calls": calls, "reports": reports, "duplicates": duplicates, "big": big, "corr": corr_frames,
            "corr-small": lambda: corr_frames(large=False), "growth": growth}


# Sections whose resident peaks are compared with pandas' own.
PEAK_SECTIONS = {"big", "corr", "corr-small"}


def main(argv):
    if PEAK_SECTIONS & set(argv) and "MALLOC_MMAP_THRESHOLD_" not in os.environ:
        # Large blocks mapped on their own and unmapped when freed, so that a
        # resident peak counts what a call allocates, not what an earlier call
        # left in the allocator's free lists. (It slows numpy's allocations,
        # so the other sections run without it.)
        os.environ["MALLOC_MMAP_THRESHOLD_"] = str(128 * 1024)
        os.execv(sys.executable, [sys.executable, *sys.argv])
    warnings.simplefilter("ignore")
    if argv[:1] == ["growth-run"]:
        growth_run(argv[1], *map(int, argv[2:]))
        return
    for section in argv or ["calls", "reports"]:
        SECTIONS[section]()


if __name__ == "__main__":
    main(sys.argv[1:])
