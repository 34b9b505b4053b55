// The page's local storage, which can be unavailable (a private session, a full quota): a read
// then answers null and a write is skipped, so the choice lasts for this session only.
export function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Kept for this session only.
  }
}
