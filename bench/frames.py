"""Generated frames for bench.py: seeded, so every run measures the same data."""
import numpy as np
import pandas as pd


def numeric(n_rows, n_cols, missing=0.0, seed=0):
    rng = np.random.default_rng(seed)
    values = rng.normal(size=(n_rows, n_cols))
    if missing:
        values[rng.random(size=values.shape) < missing] = np.nan
    return pd.DataFrame(values, columns=[f"x{i}" for i in range(n_cols)])


def mixed(n_rows, n_cols, seed=0, target=False, hourly=False):
    """Numeric, categorical and boolean columns, with some missing cells."""
    rng = np.random.default_rng(seed)
    columns = {}
    for i in range(n_cols):
        kind = i % 4
        if kind in (0, 1):
            col = rng.normal(loc=i, scale=1 + i, size=n_rows)
            col[rng.random(n_rows) < 0.02] = np.nan
        elif kind == 2:
            levels = np.array([f"level{j}" for j in range(5 + 5 * (i % 5))], dtype=object)
            col = levels[rng.integers(0, len(levels), size=n_rows)]
            col[rng.random(n_rows) < 0.01] = None
        else:
            col = rng.random(n_rows) < 0.3
        columns[f"c{i}"] = col
    df = pd.DataFrame(columns)
    if target:
        df["y"] = df["c0"].fillna(0) * 0.5 + rng.normal(size=n_rows)
    if hourly:
        df.index = pd.date_range("2020-01-01", periods=n_rows, freq="h")
    return df


def with_target(df, seed=1):
    """`df` with a numeric target y that depends on its first three columns."""
    rng = np.random.default_rng(seed)
    df = df.copy()
    df["y"] = df.iloc[:, 0] * 2 - df.iloc[:, 1] + df.iloc[:, 2] ** 2 + rng.normal(size=len(df))
    return df
