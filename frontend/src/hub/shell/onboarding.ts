// The local-storage key under which the wizard keeps its progress until a finish succeeds.
export const ONBOARDING_KEY = "tavlo-onboarding-progress";
