import { useCallback, useState } from "react";

type Update<T> = T | ((current: T) => T);

// State that returns to `initial` whenever one of `keys` changes (compared with Object.is), in the
// same render, so no frame ever shows a value that belongs to the previous keys.
export function use_keyed_state<T>(initial: T, keys: readonly unknown[]): [T, (next: Update<T>) => void] {
  const [state, setState] = useState({ keys, value: initial });
  let current = state;
  if (keys.length !== state.keys.length || keys.some((k, i) => !Object.is(k, state.keys[i]))) {
    current = { keys, value: initial };
    setState(current);
  }
  const set = useCallback((next: Update<T>) => {
    setState((s) => ({ keys: s.keys, value: typeof next === "function" ? (next as (c: T) => T)(s.value) : next }));
  }, []);
  return [current.value, set];
}
